#include "profiles/data_service.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/media_utils.h"
#include "runtime/text.h"
#include <iconv.h>

namespace zv {

CatalogException::CatalogException(const std::string& fileName, const std::string& problem)
    : std::runtime_error(fileName + ": " + problem), fileName_(fileName) {}

// One document per kind of file; each load replaces the previous one of its kind.
struct TPfDataService::TDocs {
    pugi::xml_document catalog;
    pugi::xml_document profile;
    pugi::xml_document video;
    pugi::xml_document audio;
};

namespace {

// A parsed file together with its name, for messages.
struct TXmlFile {
    std::string name;
    pugi::xml_node root;
};

void LineAndColumn(const std::string& data, ptrdiff_t offset, int& line, int& column) {
    line = 1;
    column = 1;
    if (offset < 0) return;
    auto end = std::min(static_cast<size_t>(offset), data.size());
    for (size_t i = 0; i < end; ++i) {
        if (data[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(data[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

// The encodings the parser really decodes.
bool KnownEncoding(std::string_view name) {
    static constexpr std::string_view kKnown[] = {
        "utf-8",    "utf8",  "utf-16", "utf-16le",   "utf-16be", "utf-32",   "utf-32le",
        "utf-32be", "ucs-2", "ucs-4",  "iso-8859-1", "latin1",   "us-ascii", "ascii"};
    for (std::string_view k : kKnown) {
        if (SameTextIgnoreCase(k, name)) return true;
    }
    return false;
}

// The encoding named in the XML declaration of a file without a byte-order
// mark; empty when there is none.
std::string DeclaredEncoding(const std::string& data) {
    if (data.size() >= 2 &&
        (static_cast<unsigned char>(data[0]) >= 0xEF || data[0] == '\0' || data[1] == '\0'))
        return {};  // a byte-order mark or UTF-16/32: the parser finds those itself
    if (data.compare(0, 5, "<?xml") != 0) return {};
    size_t end = data.find("?>");
    if (end == std::string::npos) return {};
    std::string decl = data.substr(0, end);
    size_t at = decl.find("encoding");
    if (at == std::string::npos) return {};
    size_t q = decl.find_first_of("\"'", at);
    if (q == std::string::npos) return {};
    size_t close = decl.find(decl[q], q + 1);
    if (close == std::string::npos) return {};
    return decl.substr(q + 1, close - q - 1);
}

// The text converted to UTF-8 by the system's converter; false when it does
// not know the encoding. A byte sequence that is not valid text ends the load.
bool ConvertToUtf8(const std::string& fileName, const std::string& encoding, std::string& data) {
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string out;
    out.resize(data.size() * 2 + 16);
    char* in = data.data();
    size_t inLeft = data.size();
    size_t done = 0;
    while (inLeft > 0) {
        char* dst = out.data() + done;
        size_t outLeft = out.size() - done;
        size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        done = out.size() - outLeft;
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        size_t offset = data.size() - inLeft;
        iconv_close(cd);
        throw CatalogException(fileName,
                               "not valid " + encoding + " text at byte " + std::to_string(offset));
    }
    iconv_close(cd);
    out.resize(done);
    data = std::move(out);
    return true;
}

TXmlFile LoadXml(pugi::xml_document& doc, const std::string& fileName) {
    doc.reset();
    // Opening a pipe would wait for a writer, and the program would never start.
    if (const int special = SpecialFileError(fileName); special != 0)
        throw CatalogException(fileName, ErrorCodeText(special));
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        int err = errno;
        throw CatalogException(fileName, std::string("cannot open the file: ") +
                                             (err ? std::strerror(err) : "unknown error"));
    }
    std::string data;
    try {
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // The buffer itself raises read errors, e.g. for a folder named as the file.
        throw CatalogException(fileName, "cannot read the file");
    }
    if (in.bad()) throw CatalogException(fileName, "cannot read the file");
    // The parser reads other declared encodings (GBK, ...) as UTF-8 without a
    // word, which would garble every text of the file: those are converted first.
    pugi::xml_encoding encoding = pugi::encoding_auto;
    const std::string declared = DeclaredEncoding(data);
    if (!declared.empty() && !KnownEncoding(declared)) {
        if (!ConvertToUtf8(fileName, declared, data)) {
            throw CatalogException(fileName, std::string("unsupported encoding \"") + declared +
                                                 "\" (use UTF-8, UTF-16, GBK or GB18030)");
        }
        encoding = pugi::encoding_utf8;
    }
    pugi::xml_parse_result res = doc.load_buffer(
        data.data(), data.size(), pugi::parse_default | pugi::parse_declaration, encoding);
    if (!res) {
        int line, column;
        LineAndColumn(data, res.offset, line, column);
        std::ostringstream msg;
        msg << "not well-formed XML at line " << line << ", column " << column << ": "
            << res.description();
        throw CatalogException(fileName, msg.str());
    }
    return {fileName, doc.document_element()};
}

// Catalogs written on other systems may separate folders with "\\".
std::string Href(std::string href) {
    std::replace(href.begin(), href.end(), '\\', '/');
    return href;
}

std::string Where(const pugi::xml_node& node) { return node.path('/'); }

// All text below the node in document order: a CDATA section or a comment
// splits the text into several nodes, and the first alone would cut it short.
// The walk follows the tree's own links, without recursion: a file nested
// hundreds of thousands deep must not overflow the stack.
void AppendText(const pugi::xml_node& node, std::string& out) {
    pugi::xml_node c = node.first_child();
    while (c) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += c.value();
        } else if (c.type() == pugi::node_element && c.first_child()) {
            c = c.first_child();
            continue;
        }
        while (c != node && !c.next_sibling()) c = c.parent();
        if (c == node) break;
        c = c.next_sibling();
    }
}

// The element's text without the blanks and line breaks around it.
std::string TextOf(const pugi::xml_node& node) {
    std::string s;
    AppendText(node, s);
    return Trim(s);
}

pugi::xml_node Child(const TXmlFile& f, const pugi::xml_node& parent, const char* name) {
    pugi::xml_node n = parent.child(name);
    if (!n) {
        throw CatalogException(
            f.name, std::string("missing element \"") + name + "\" under " + Where(parent));
    }
    return n;
}

std::string Attr(const TXmlFile& f, const pugi::xml_node& node, const char* name) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) {
        throw CatalogException(f.name,
                               std::string("missing attribute \"") + name + "\" on " + Where(node));
    }
    return a.value();
}

bool HasAttr(const pugi::xml_node& node, const char* name) {
    return static_cast<bool>(node.attribute(name));
}

// Entries are the element children of a container; comments and stray text are not entries.
template <typename Fn>
void ForEachElement(const pugi::xml_node& parent, Fn&& fn) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) fn(n);
    }
}

// The override scheme of sizes, bitrates, frame rates and sample rates: the
// profile's element, when present, gives the value (and its own lists when it
// carries them); otherwise the codec file's element gives lists, default and value.
// set(items, itemData) receives the lists; itemData is empty for single lists.
template <typename SetLists>
void Override(const TXmlFile& pf, const pugi::xml_node& own, const TXmlFile& cf,
              const pugi::xml_node& shared, bool paired, SetLists&& set, std::string& value,
              std::string& defValue) {
    auto setFrom = [&](const TXmlFile& f, const pugi::xml_node& n) {
        set(Attr(f, n, "items"), paired ? Attr(f, n, "item_data") : std::string());
    };
    if (own) {
        bool ownLists = HasAttr(own, "items") && (!paired || HasAttr(own, "item_data"));
        if (ownLists) {
            setFrom(pf, own);
        } else if (shared) {
            setFrom(cf, shared);
        }
        value = TextOf(own);
    } else if (shared) {
        setFrom(cf, shared);
        defValue = TextOf(shared);
        value = defValue;
    }
}

// The entry's text of an element when it has one, else the codec file's.
std::string OwnOrShared(const pugi::xml_node& own, const pugi::xml_node& shared, const char* name) {
    if (pugi::xml_node n = own.child(name)) return TextOf(n);
    if (pugi::xml_node n = shared.child(name)) return TextOf(n);
    return {};
}

// "copy": non-empty text lets the source stream be copied; its "codecs"
// attribute, when present, names the source codecs that may be.
template <typename SetCodecs>
void ReadCopy(const pugi::xml_node& own, const pugi::xml_node& shared, bool& copy,
              SetCodecs&& setCodecs) {
    pugi::xml_node n = own.child("copy");
    if (!n) n = shared.child("copy");
    if (!n) return;
    std::string text = TextOf(n);
    copy = !text.empty() && text != "0" && text != "no";
    if (pugi::xml_attribute codecs = n.attribute("codecs")) setCodecs(codecs.value());
}

}  // namespace

struct TPfDataService::TLoader {
    TPfDataService& svc;
    std::string dir;  // the catalog folder; hrefs are relative to it

    void LoadCatalogFile(const std::string& fileName) {
        TXmlFile cat = LoadXml(svc.docs_->catalog, dir + fileName);
        svc.general_.SetName(TextOf(Child(cat, cat.root, "name")));
        pugi::xml_node catalogs = Child(cat, cat.root, "catalog");
        ForEachElement(catalogs, [&](const pugi::xml_node& entry) {
            auto adp = std::make_unique<TProfileAdp>();
            adp->Name = Attr(cat, entry, "name");
            adp->Icon = Attr(cat, entry, "icon");
            adp->ViewName = Attr(cat, entry, "viewname");
            ForEachElement(entry, [&](const pugi::xml_node& ref) {
                adp->Profiles.push_back(LoadProfile(Href(Attr(cat, ref, "href"))));
            });
            // Only a complete category joins the catalog.
            svc.general_.AddCatalog(std::move(adp));
        });
    }

    std::unique_ptr<TProfile> LoadProfile(const std::string& href) {
        TXmlFile pf = LoadXml(svc.docs_->profile, dir + href);
        const pugi::xml_node& root = pf.root;
        auto p = std::make_unique<TProfile>();
        p->UniqueId = Attr(pf, root, "unique_id");
        p->Name = TextOf(Child(pf, root, "name"));
        p->FullName = TextOf(Child(pf, root, "full_name"));
        p->Desc = TextOf(Child(pf, root, "desc"));
        p->Icon = TextOf(Child(pf, root, "icon"));
        p->Catalog = TextOf(Child(pf, root, "catalog"));
        pugi::xml_node ext = Child(pf, root, "ext_name");
        p->SetExtNames(Attr(pf, ext, "items"));
        p->ExtName = TextOf(ext);
        // Every item takes this extension into its output name; the other
        // choices of the list are checked when one is picked.
        if (!IsPlainExtName(p->ExtName))
            throw CatalogException(pf.name, "bad output extension \"" + p->ExtName + "\" in " +
                                                Where(ext) + " (letters and digits only)");

        if (pugi::xml_node vcodec = root.child("vcodec")) {
            p->DefVideoCodec = Attr(pf, vcodec, "default");
            ForEachElement(vcodec, [&](const pugi::xml_node& e) {
                p->VideoCodecs.push_back(LoadVideo(pf, e));
            });
        }
        if (pugi::xml_node acodec = root.child("acodec")) {
            p->DefAudioCodec = Attr(pf, acodec, "default");
            ForEachElement(acodec, [&](const pugi::xml_node& e) {
                p->AudioCodecs.push_back(LoadAudio(pf, e));
            });
        }
        if (root.child("metadata")) p->Metadata = std::make_unique<TMetadata>();
        return p;
    }

    std::unique_ptr<TVideoCodc> LoadVideo(const TXmlFile& pf, const pugi::xml_node& e) {
        auto v = std::make_unique<TVideoCodc>();
        std::string href = Href(Attr(pf, e, "href"));
        v->Name = Attr(pf, e, "name");
        TXmlFile vf = LoadXml(svc.docs_->video, dir + href);
        pugi::xml_node c = Child(vf, vf.root, "vcodec");

        pugi::xml_node ownCodec = e.child("codec");
        v->Codec = ownCodec ? TextOf(ownCodec) : TextOf(Child(vf, c, "codec"));
        Override(
            pf, e.child("size"), vf, c.child("size"), true,
            [&](const std::string& i, const std::string& d) { v->SetSize(i, d); }, v->Size,
            v->DefSize);
        Override(
            pf, e.child("bitrate"), vf, c.child("bitrate"), false,
            [&](const std::string& i, const std::string&) { v->SetBitrateItems(i); }, v->Bitrate,
            v->DefBitrate);
        Override(
            pf, e.child("frame_rate"), vf, c.child("frame_rate"), true,
            [&](const std::string& i, const std::string& d) { v->SetFrameRate(i, d); },
            v->FrameRate, v->DefFrameRate);

        std::string unused;
        Override(
            pf, e.child("zoom"), vf, c.child("zoom"), true,
            [&](const std::string& i, const std::string& d) { v->SetZoom(i, d); }, v->Zoom, unused);
        if (pugi::xml_node a = c.child("aspect")) {
            v->SetAspect(Attr(vf, a, "items"), Attr(vf, a, "item_data"));
            v->DefAspect = TextOf(a);
        }
        Override(
            pf, e.child("level"), vf, c.child("level"), false,
            [&](const std::string& i, const std::string&) { v->SetLevelItems(i); }, v->Level,
            unused);
        if (pugi::xml_node q = c.child("same_quality")) v->SameQuality = !TextOf(q).empty();
        if (pugi::xml_node q = c.child("pass")) v->Pass = !TextOf(q).empty();
        v->PixFmt = OwnOrShared(e, c, "pix_fmt");
        v->CodecProfile = OwnOrShared(e, c, "codec_profile");
        v->MaxFrameRate = OwnOrShared(e, c, "max_frame_rate");
        v->CodecTag = OwnOrShared(e, c, "codec_tag");
        ReadCopy(e, c, v->CopySource, [&](const std::string& i) { v->SetCopyCodecs(i); });
        return v;
    }

    std::unique_ptr<TAudioCodc> LoadAudio(const TXmlFile& pf, const pugi::xml_node& e) {
        auto a = std::make_unique<TAudioCodc>();
        std::string href = Href(Attr(pf, e, "href"));
        a->Name = Attr(pf, e, "name");
        TXmlFile af = LoadXml(svc.docs_->audio, dir + href);
        pugi::xml_node c = Child(af, af.root, "acodec");
        a->Codec = TextOf(Child(af, c, "codec"));

        Override(
            pf, e.child("bitrate"), af, c.child("bitrate"), false,
            [&](const std::string& i, const std::string&) { a->SetBitrateItems(i); }, a->Bitrate,
            a->DefBitrate);
        Override(
            pf, e.child("sample_rate"), af, c.child("sample_rate"), false,
            [&](const std::string& i, const std::string&) { a->SetSampleRateItems(i); },
            a->SampleRate, a->DefSampleRate);

        if (pugi::xml_node ch = c.child("channels")) {
            a->SetChannels(Attr(af, ch, "items"), Attr(af, ch, "item_data"));
            a->DefChannels = TextOf(ch);
            a->Channels = a->DefChannels;
        }
        if (pugi::xml_node cv = c.child("cbrorvbr")) {
            a->SetCbrOrVbrItems(Attr(af, cv, "items"));
            a->CbrOrVbr = TextOf(cv);
        }
        if (pugi::xml_node vq = c.child("vbrquality")) {
            a->SetVbrQualityItems(Attr(af, vq, "items"));
            a->VbrQuality = TextOf(vq);
        }
        ReadCopy(e, c, a->CopySource, [&](const std::string& i) { a->SetCopyCodecs(i); });
        return a;
    }
};

TPfDataService::TPfDataService(std::string appDir)
    : docs_(std::make_unique<TDocs>()), appDir_(std::move(appDir)) {
    if (appDir_.empty() || appDir_.back() != '/') appDir_ += '/';
}

TPfDataService::~TPfDataService() = default;

bool TPfDataService::LoadCatalog(const std::string& subDir, const std::string& fileName) {
    std::string dir = appDir_ + subDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    TLoader{*this, dir}.LoadCatalogFile(fileName);
    return true;
}

}  // namespace zv
