// A Qt application for widget tests, small catalogs and in-memory profiles.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "profiles/catalog_fixture.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "support/qt_app.h"

namespace zv::test {

inline QStringList Entries(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

inline QStringList Q(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts) out << QString::fromUtf8(t);
    return out;
}

// A choice made by the user: the entry is selected and the box reports it.
inline void UserPicks(QComboBox* box, const QString& text) {
    int i = box->findText(text);
    box->setCurrentIndex(i);
    emit box->activated(i);
}

inline TOptList List(std::string_view commaText) { return TStringList::FromCommaText(commaText); }

// A profile with one video and one audio setting whose lists are given.
inline std::unique_ptr<TProfile> MakeProfile(const std::string& name = "P") {
    auto p = std::make_unique<TProfile>();
    p->Name = name;
    p->FullName = name + " 视频";
    p->ExtName = "mp4";
    p->SetExtNames("mp4,mkv");
    p->Desc = "说明第一行\n第二行";
    auto v = std::make_unique<TVideoCodc>();
    v->Name = "HD";
    v->Codec = "libx264";
    v->SetSize("保持原样,\"1280x720 (720p)\",640x480", "ignore_me,1280x720,640x480");
    v->SetBitrateItems("500K,1000K,2000K");
    v->SetAspect("自动,4:3,16:9", "ignore_me,4:3,16:9");
    v->SetFrameRate("原始,25", "ignore_me,25");
    v->SetZoom("拉伸,保持比例", "stretch,letterbox");
    v->Size = "640x480";
    v->Bitrate = "1000K";
    v->FrameRate = "25";
    v->Zoom = "stretch";
    p->DefVideoCodec = "HD";
    p->VideoCodecs.push_back(std::move(v));
    auto a = std::make_unique<TAudioCodc>();
    a->Name = "AAC";
    a->Codec = "aac";
    a->SetBitrateItems("64K,128K,192K");
    a->SetSampleRateItems("22050,44100");
    a->SetChannels("单声道,立体声", "1,2");
    a->Bitrate = "128K";
    a->SampleRate = "44100";
    a->Channels = "2";
    a->DefChannels = "2";
    p->DefAudioCodec = "AAC";
    p->AudioCodecs.push_back(std::move(a));
    // A second setting of each kind with lists of its own.
    auto sd = std::make_unique<TVideoCodc>();
    sd->Name = "SD";
    sd->Codec = "mpeg4";
    sd->SetSize("320x240,352x288", "320x240,352x288");
    sd->SetBitrateItems("300K,600K");
    sd->SetFrameRate("15,30", "15,30");
    sd->Size = "352x288";
    sd->Bitrate = "600K";
    sd->FrameRate = "15";
    p->VideoCodecs.push_back(std::move(sd));
    auto mp3 = std::make_unique<TAudioCodc>();
    mp3->Name = "MP3";
    mp3->Codec = "libmp3lame";
    mp3->SetBitrateItems("96K,320K");
    mp3->SetSampleRateItems("32000,48000");
    mp3->SetChannels("单声道", "1");
    mp3->Bitrate = "320K";
    mp3->SampleRate = "48000";
    mp3->Channels = mp3->DefChannels = "1";
    p->AudioCodecs.push_back(std::move(mp3));
    return p;
}

// A program folder with a catalog of categories of plain profiles: "few" (8),
// "many" (9), "other" (2, one with a long description) and "none" (0).
class ChooserCatalog {
  public:
    ChooserCatalog() {
        std::string few, many, other;
        for (int i = 0; i < 9; ++i) {
            std::string f = "p" + std::to_string(i) + ".xml";
            tree_.Put(f, ProfileXml("P" + std::to_string(i), ""));
            if (i < 8) few += "<profile href=\"" + f + "\"/>";
            many += "<profile href=\"" + f + "\"/>";
        }
        tree_.Put("long.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile unique_id=\"l\">"
                  "<name>L</name><full_name>长说明</full_name><desc>" +
                      LongDesc() +
                      "</desc><icon/><catalog/><ext_name items=\"avi\">avi</ext_name></profile>");
        tree_.Put(
            "general.xml",
            GeneralXml("<category name=\"few\" icon=\"0\" viewname=\"八个\">" + few +
                       "</category><category name=\"many\" icon=\"1\" viewname=\"九个\">" + many +
                       "</category><category name=\"other\" icon=\"2\" viewname=\"其他\">"
                       "<profile href=\"long.xml\"/><profile href=\"p0.xml\"/></category>"
                       "<category name=\"none\" icon=\"3\" viewname=\"空\"></category>"));
        adapter_ = std::make_unique<TPfDataAdapter>(tree_.AppDir());
    }
    // One ASCII letter and then 60 three-byte characters: far wider than the
    // limit, and a 48-byte cut falls inside a character.
    static std::string LongDesc() {
        std::string s = "A";
        for (int i = 0; i < 60; ++i) s += "说";
        return s;
    }
    TPfDataAdapter& Adapter() { return *adapter_; }

  private:
    CatalogTree tree_;
    std::unique_ptr<TPfDataAdapter> adapter_;
};

}  // namespace zv::test
