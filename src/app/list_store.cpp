/*
 * Turns a list row into a JSON object and back, and reads and writes the file that holds those
 * objects. RowToJson and RowFromJson mirror each other: a key written by one is read under the
 * same name by the helpers of the other, and a key left out means that the fresh row keeps what it
 * has. Profiles are kept by name and looked up again in the adapter's catalogs, so a kept row may
 * name one that is gone. Restoring runs from the profile through effects, tracks, joined parts and
 * further profiles to the end state.
 */
#include "app/list_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

#include "app/video_item_frm.h"
#include "item/media_item.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "runtime/output_file.h"

namespace zv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QJsonValue& v) { return v.toString().toStdString(); }

// Both names must match exactly, and the first match in catalog order wins. The pointer belongs to
// the adapter's catalog and must not be deleted by the caller; null means that no loaded catalog
// has the profile.
const TProfile* FindProfile(TPfDataAdapter& adapter, const std::string& name,
                            const std::string& fullName) {
    for (const auto& c : adapter.General().Catalogs) {
        if (!c.Adp) continue;
        for (const auto& p : c.Adp->Profiles)
            if (p->Name == name && p->FullName == fullName) return p.get();
    }
    return nullptr;
}

// The text settings of an item, by their keys in the file.
struct TField {
    const char* Key;
    // A pointer to member lets the same table drive the loops that write and those that read, so a
    // new text setting needs just one more entry in kFields.
    std::string TMediaInfo::*Member;
};
// The keys are part of the file format: after a renaming, lists already on disk no longer match,
// and the setting silently stays as the profile gave it.
const TField kFields[] = {
    {"ext", &TMediaInfo::Ext},
    {"frameSize", &TMediaInfo::FrameSize},
    {"videoBitrate", &TMediaInfo::VideoBitrate},
    {"aspect", &TMediaInfo::Aspect},
    {"frameRate", &TMediaInfo::FrameRate},
    {"zoom", &TMediaInfo::Zoom},
    {"audioBitrate", &TMediaInfo::AudioBitrate},
    {"sampleRate", &TMediaInfo::SampleRate},
    {"channels", &TMediaInfo::Channels},
    {"startTime", &TMediaInfo::StartTimeText},
    {"endTime", &TMediaInfo::EndTimeText},
};

// A further profile of an item, with its settings.
QJsonObject ExtraToJson(const TMediaItem& extra) {
    // Profile must not be null here; RowToJson checks it before the call.
    const TMediaInfo& info = extra.Info();
    QJsonObject o;
    o["name"] = Q(info.Profile->Name);
    o["fullName"] = Q(info.Profile->FullName);
    if (info.VideoSettings) o["video"] = Q(info.VideoSettings->Name);
    if (info.AudioSettings) o["audio"] = Q(info.AudioSettings->Name);
    QJsonObject f;
    for (const TField& field : kFields) f[field.Key] = Q(info.*field.Member);
    f["volume"] = info.Volume;
    o["settings"] = f;
    return o;
}

void ExtraFromJson(TMediaItem& item, const QJsonObject& o, TPfDataAdapter& adapter) {
    const TProfile* profile = FindProfile(adapter, S(o["name"]), S(o["fullName"]));
    // Null stands for two cases, a profile that is gone and one the item did not take; both are
    // logged and the item's other profiles go on.
    TMediaItem* extra = profile ? item.AddExtraProfile(profile) : nullptr;
    if (!extra) {
        adapter.AppendLog("***转换方案已不存在: " + S(o["fullName"]) + " (" +
                          item.Info().SourceName + ")");
        return;
    }
    // The video and audio settings are chosen before the single texts are written, so that the
    // kept texts have the last word over whatever a choice fills in.
    if (o.contains("video")) extra->ChooseVideoSetting(S(o["video"]));
    if (o.contains("audio")) extra->ChooseAudioSetting(S(o["audio"]));
    const QJsonObject f = o["settings"].toObject();
    TMediaInfo& info = extra->Info();
    for (const TField& field : kFields)
        if (f.contains(field.Key)) info.*field.Member = S(f[field.Key]);
    if (f.contains("volume")) info.Volume = f["volume"].toInt(info.Volume);
    // Comes after the settings, so the size is worked out from the restored values.
    extra->RefreshSize();
}

}  // namespace

// Builds the path only; WriteKeptList creates the folder. With XDG_STATE_HOME set to /data/state
// the result is /data/state/zentrava/list.json, while a value such as "state" is relative and
// falls back to the home folder.
QString ListStateFile() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory specification: a relative path is to be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.local/state";
    return base + "/zentrava/list.json";
}

QJsonObject RowToJson(TVidoeItemFrm& row, bool converting) {
    const TMediaInfo& info = row.Info();
    QJsonObject o;
    o["path"] = Q(info.SourcePath);
    // A row without a profile writes neither "profile" nor "settings", and ProfileFromJson takes
    // that as success.
    if (info.Profile) {
        QJsonObject p;
        p["name"] = Q(info.Profile->Name);
        p["fullName"] = Q(info.Profile->FullName);
        if (info.VideoSettings) p["video"] = Q(info.VideoSettings->Name);
        if (info.AudioSettings) p["audio"] = Q(info.AudioSettings->Name);
        o["profile"] = p;
        QJsonObject f;
        for (const TField& field : kFields) f[field.Key] = Q(info.*field.Member);
        f["volume"] = info.Volume;
        o["settings"] = f;
    }
    // An effect that is switched off is not written, so its values do not survive a restart.
    if (info.Clip && info.Clip->Enabled) {
        // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53, about
        // 9.0e15.
        o["clip"] = QJsonObject{{"start", static_cast<double>(info.Clip->StartTime)},
                                {"duration", static_cast<double>(info.Clip->Duration)}};
    }
    if (info.Crop && info.Crop->Enabled) {
        // The order left, top, right, bottom is the format: the values carry no names, and
        // EffectsFromJson passes them on by position.
        o["crop"] = QJsonArray{static_cast<double>(info.Crop->LeftPercent),
                               static_cast<double>(info.Crop->TopPercent),
                               static_cast<double>(info.Crop->RightPercent),
                               static_cast<double>(info.Crop->BottomPercent)};
    }
    if (info.Watermark && info.Watermark->Enabled) {
        const TWarterMarkEft& w = *info.Watermark;
        // The colour goes out as a double because an unsigned 32-bit value can exceed an int:
        // 0xFFFFFFFF is 4294967295.
        o["watermark"] = QJsonObject{{"text", Q(w.Text)},
                                     {"left", static_cast<double>(w.LeftPercent)},
                                     {"top", static_cast<double>(w.TopPercent)},
                                     {"font", Q(w.FontName)},
                                     {"size", w.FontSize},
                                     {"color", static_cast<double>(w.FontColor)},
                                     {"style", w.FontStyle}};
    }
    // A chosen font size is kept even while no subtitles are active.
    if (info.Subtitles.Active() || info.Subtitles.FontSize > 0) {
        const TSubtitleSetting& t = info.Subtitles;
        o["subtitles"] = QJsonObject{{"file", Q(t.File)},
                                     {"burnFile", t.BurnFile},
                                     {"source", static_cast<int>(t.Source)},
                                     {"track", t.Track},
                                     {"fontSize", t.FontSize}};
    }
    // The default choice is left out, and on reading a missing key leaves the item's own setting
    // alone.
    if (info.AudioTrack != TAudioTrackSetting{})
        o["audioTrack"] =
            QJsonObject{{"track", info.AudioTrack.Track}, {"all", info.AudioTrack.KeepAll}};
    // The further sources of a joined item (its own is "path"), and its
    // further profiles.
    const TMediaItem& item = row.Item();
    if (item.Joined()) {
        QJsonArray parts;
        // Starts at 1 because part 0 is the row's own source; a join of three files writes two
        // entries.
        for (size_t i = 1; i < item.JoinParts().size(); ++i) {
            const TJoinPart& p = item.JoinParts()[i];
            parts.append(QJsonObject{{"path", Q(p.Path)},
                                     {"name", Q(p.Name)},
                                     {"format", Q(p.FileFormat)},
                                     {"duration", static_cast<double>(p.Duration)},
                                     {"video", p.HasVideo},
                                     {"audio", p.HasAudio},
                                     {"size", Q(p.VideoSizeText)}});
        }
        o["join"] = parts;
    }
    if (!item.ExtraProfiles().empty()) {
        QJsonArray extras;
        for (const auto& extra : item.ExtraProfiles())
            if (extra->Info().Profile) extras.append(ExtraToJson(*extra));
        o["extraProfiles"] = extras;
    }
    // The state is recognised by its displayed text, so the literals below must change together
    // with the texts StateView gives. A running or waiting task comes first, and a status that
    // matches neither text writes no "state" at all.
    const std::string state = row.Item().StateView().StatusText;
    if (converting) {
        o["state"] = "converting";
        // Kept so that StateFromJson can find the partial file after a crash.
        o["output"] = row.PendingOutput();
    } else if (state == "转换完成") {
        o["state"] = "finished";
        o["output"] = row.LastOutput();
    } else if (state == "已终止") {
        o["state"] = "stopped";
    }
    return o;
}

namespace {

// The kept profile with its settings; false when the profile is gone.
bool ProfileFromJson(TVidoeItemFrm& row, const QJsonObject& kept, TPfDataAdapter& adapter) {
    // Nothing kept is no failure: false is reserved for a profile that was named and not found.
    if (!kept.contains("profile")) return true;
    TMediaItem& item = row.Item();
    const QJsonObject p = kept["profile"].toObject();
    const TProfile* profile = FindProfile(adapter, S(p["name"]), S(p["fullName"]));
    if (!profile) {
        adapter.AppendLog("***转换方案已不存在: " + S(p["fullName"]) + " (" +
                          item.Info().SourceName + ")");
        return false;
    }
    // From the general to the particular: profile, then its video and audio settings, then the
    // single texts. In another order a later step could overwrite a kept value.
    row.ApplyProfile(profile);
    if (p.contains("video")) item.ChooseVideoSetting(S(p["video"]));
    if (p.contains("audio")) item.ChooseAudioSetting(S(p["audio"]));
    const QJsonObject f = kept["settings"].toObject();
    TMediaInfo& info = item.Info();
    for (const TField& field : kFields)
        if (f.contains(field.Key)) info.*field.Member = S(f[field.Key]);
    // A value that is not a whole number leaves the present volume.
    if (f.contains("volume")) info.Volume = f["volume"].toInt(info.Volume);
    return true;
}

// Clip, crop and watermark.
void EffectsFromJson(TMediaItem& item, const QJsonObject& kept) {
    if (kept.contains("clip")) {
        const QJsonObject c = kept["clip"].toObject();
        item.SetClip(static_cast<int64_t>(c["start"].toDouble()),
                     static_cast<int64_t>(c["duration"].toDouble()));
    }
    if (kept.contains("crop")) {
        const QJsonArray c = kept["crop"].toArray();
        // An array of any other length is ignored as a whole, since its positions could not be
        // trusted.
        if (c.size() == 4)
            item.SetCrop(c[0].toDouble(), c[1].toDouble(), c[2].toDouble(), c[3].toDouble());
    }
    if (kept.contains("watermark")) {
        const QJsonObject w = kept["watermark"].toObject();
        TWarterMarkEft wm;
        wm.Text = S(w["text"]);
        wm.LeftPercent = w["left"].toDouble();
        wm.TopPercent = w["top"].toDouble();
        wm.FontName = S(w["font"]);
        wm.FontSize = w["size"].toInt();
        // Read through a double as it was written; toInt would give 0 for a colour above
        // 2147483647.
        wm.FontColor = static_cast<uint32_t>(w["color"].toDouble());
        wm.FontStyle = static_cast<TFontStyles>(w["style"].toInt());
        if (!wm.Text.empty()) item.SetWatermark(wm);
    }
}

// The subtitle and audio-track choices; one that no longer fits is logged.
void TracksFromJson(TMediaItem& item, const QJsonObject& kept, TPfDataAdapter& adapter) {
    if (kept.contains("subtitles")) {
        const QJsonObject t = kept["subtitles"].toObject();
        TSubtitleSetting sub;
        sub.File = S(t["file"]);
        // A missing "burnFile" counts as true, while the other fields fall back to empty or 0.
        sub.BurnFile = t["burnFile"].toBool(true);
        sub.Source = static_cast<TSubtitleTracks>(t["source"].toInt());
        sub.Track = t["track"].toInt();
        sub.FontSize = t["fontSize"].toInt();
        // A refusal does not stop the restore; the item's reason goes to the log and the next
        // parts follow.
        if (!item.SetSubtitles(sub))
            adapter.AppendLog("***字幕设置未恢复: " + item.LastError() + " (" +
                              item.Info().SourceName + ")");
    }
    if (kept.contains("audioTrack")) {
        const QJsonObject a = kept["audioTrack"].toObject();
        if (!item.SetAudioTrack({a["track"].toInt(), a["all"].toBool()}))
            adapter.AppendLog("***音轨设置未恢复: " + item.LastError() + " (" +
                              item.Info().SourceName + ")");
    }
}

void JoinFromJson(TMediaItem& item, const QJsonObject& kept) {
    if (!kept.contains("join")) return;
    std::vector<TJoinPart> parts;
    for (const QJsonValue& v : kept["join"].toArray()) {
        const QJsonObject p = v.toObject();
        TJoinPart part;
        part.Path = S(p["path"]);
        part.Name = S(p["name"]);
        part.FileFormat = S(p["format"]);
        // A missing duration becomes -1, which keeps it apart from a real 0.
        part.Duration = static_cast<int64_t>(p["duration"].toDouble(-1));
        part.HasVideo = p["video"].toBool();
        part.HasAudio = p["audio"].toBool();
        part.VideoSizeText = S(p["size"]);
        // An entry without a path names no source and is dropped; the rest keep their order.
        if (!part.Path.empty()) parts.push_back(part);
    }
    item.AppendJoinParts(parts);
}

// The kept end state; a row cut off while it converted leaves no partial file.
void StateFromJson(TVidoeItemFrm& row, const QJsonObject& kept, TPfDataAdapter& adapter) {
    const QString state = kept["state"].toString();
    const QString output = kept["output"].toString();
    if (state == "finished") {
        row.SetLastOutput(output);
        row.SetState(isFinished);
    } else if (state == "stopped") {
        row.SetState(isStopped);
    } else if (state == "converting" && !output.isEmpty()) {
        // Cut off while it converted: what it wrote is no file. Only its
        // first temporary name: a later one may be another program's.
        const std::string partial = PartialFileName(output.toStdString());
        // With the error code, remove does not throw, and it returns false when there was no such
        // file, so the log names only files really deleted.
        std::error_code ec;
        if (std::filesystem::remove(partial, ec))
            adapter.AppendLog("已删除上次未完成的输出文件: " + partial);
    }
}

}  // namespace

bool RowFromJson(TVidoeItemFrm& row, const QJsonObject& kept, TPfDataAdapter& adapter) {
    TMediaItem& item = row.Item();
    // A lost profile does not end the restore: effects, tracks and state still come back, and the
    // caller learns of it from the result.
    const bool ok = ProfileFromJson(row, kept, adapter);
    EffectsFromJson(item, kept);
    TracksFromJson(item, kept, adapter);
    JoinFromJson(item, kept);
    for (const QJsonValue& v : kept["extraProfiles"].toArray())
        ExtraFromJson(item, v.toObject(), adapter);
    // Size and shown texts follow the changes they depend on: the size after the last setting, the
    // texts after the state.
    item.RefreshSize();
    StateFromJson(row, kept, adapter);
    row.ShowItemTexts();
    return ok;
}

// A file that is missing or does not parse gives the same as a first start: keeping on and no
// rows.
TKeptList ReadKeptList(const QString& file) {
    TKeptList list;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return list;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    list.Keep = o["keep"].toBool(true);
    list.Rows = o["items"].toArray();
    return list;
}

bool WriteKeptList(const QString& file, const TKeptList& list) {
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    // Data goes to a temporary file until commit renames it, so an early return leaves the old
    // list whole.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QJsonObject o;
    o["keep"] = list.Keep;
    // With keeping off the rows are cleared from the file, but the file is still written, as it
    // must remember the choice.
    o["items"] = list.Keep ? list.Rows : QJsonArray();
    f.write(QJsonDocument(o).toJson(QJsonDocument::Indented));
    // Also false when the write above failed, so that result needs no check of its own.
    return f.commit();
}

}  // namespace zv
