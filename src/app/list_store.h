// The conversion list kept across restarts: its items with their profiles,
// settings, effects and states, in the user's state folder, written
// atomically (a crash leaves the last complete file). Converting items are
// written as such, so that after a crash they come back unconverted and
// their partial outputs are removed.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace zv {

class TPfDataAdapter;
class TVidoeItemFrm;

// $XDG_STATE_HOME/zentrava/list.json ($HOME/.local/state without it).
QString ListStateFile();

// One row as it is kept; converting: its task runs or waits now.
QJsonObject RowToJson(TVidoeItemFrm& row, bool converting);
// Gives a freshly read row what was kept of it: profile, settings, effects,
// and its end state. A converting one comes back unconverted; its partial
// output is removed (and logged). False when the profile is gone (the row
// then stays without one).
bool RowFromJson(TVidoeItemFrm& row, const QJsonObject& kept, TPfDataAdapter& adapter);

// The kept file: whether keeping is on, and the rows.
struct TKeptList {
    bool Keep = true;
    QJsonArray Rows;
};
TKeptList ReadKeptList(const QString& file);
// Atomic: a temporary file beside it renamed over it. False when it cannot
// be written.
bool WriteKeptList(const QString& file, const TKeptList& list);

}  // namespace zv
