/*
 * Shows the media files waiting for conversion as a column header above a scroll area with one row
 * widget per item. The model holds the items, their order and the selection, while rows_ maps an
 * item's address to its row, and the rows are redrawn or restacked from the model. Files go in
 * through AddFiles, are read by the loader and come back one by one in AddRow. Start launches the
 * batch, whose callbacks bring progress and results back to the rows. The current item lives in
 * the adapter, which may be null, and must not be left on a removed item. Changes are also saved
 * to a keep file, from which RestoreKept rebuilds the rows.
 */
#include "app/video_list_frm.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "app/list_store.h"
#include "app/open_folder.h"
#include "app/video_item_frm.h"
#include "app/video_list_loader.h"
#include "encoder/chunked_task.h"
#include "encoder/encoder.h"
#include "encoder/task_limit.h"
#include "item/batch.h"
#include "item/media_item.h"
#include "item/source_tracks.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "profiles/pftools.h"
#include "render/watermark.h"

namespace zv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One header section: a UTF-8 caption and the width it starts with. Section 1, the file name, is
// resized later by eventFilter to follow the width of the list.
struct TColumn {
    const char* Caption;
    int Width;
};
const TColumn kColumns[] = {{" 预览", 108},    {"文件名称", 160}, {"格式", 60}, {"总计时长", 80},
                            {"转换方案", 166}, {"输出大小", 68},  {"状态", 100}};
// Must match the number of entries in kColumns, since the header loop indexes the table up to this
// count and ColumnWidths sizes its result by it.
constexpr int kColumnCount = 7;
// A progress line is logged each time this many files of one batch have been handled.
constexpr int kLoadProgressStep = 25;

// Message boxes of their own: a warning is shown without waiting, so a
// handler that raises one returns at once.
class TMessageBoxes : public IListDialogs {
  public:
    // Waits for the answer while other events go on being handled, so a caller has to check its
    // state again afterwards, as StopItem does. No is the default button, and only an explicit Yes
    // returns true.
    bool Confirm(QWidget* parent, const QString& text) override {
        return QMessageBox::question(parent, QApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    void Warn(QWidget* parent, const QString& caption, const QString& text) override {
        auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
        // open() returns while the box is still on screen, so the box has to free itself once it
        // is closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
};

}  // namespace

// The order matters: the header and the scroll area must exist before the guides are created and
// placed, and the loader comes last because its callback, AddRow, uses nearly everything set up
// before it. Without an adapter the list still works, but has no profile subscription, no log and
// no current item.
TVideoListFrm::TVideoListFrm(TPfDataAdapter* adapter, QWidget* parent)
    : QWidget(parent),
      adapter_(adapter),
      dialogs_(std::make_shared<TMessageBoxes>()),
      model_(std::make_unique<TVideoList>(adapter)) {
    setObjectName("TVideoListFrm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateHeader(layout);
    CreateRowsArea(layout);
    CreateGuides();
    WireBatch();
    // The callback holds this widget, so the destructor takes the subscription back.
    if (adapter_)
        adapter_->SubscribeProfileChosen(pcsConversionList,
                                         [this](const TProfile* p) { OnProfileChosen(p); });
    OpenFolder = [](const QString& folder) { return OpenFolderInFileManager(folder); };
    CreateKeys();
    loader_ = std::make_unique<TVideoListLoader>(
        adapter_, this, [this](std::shared_ptr<TLoadedFile> f) { AddRow(std::move(f)); });
    PlaceGuides();
}

// The header stands alone, on a model with no rows that only supplies the captions. Its section
// sizes are the one source of column widths: the rows get theirs from ColumnWidths.
void TVideoListFrm::CreateHeader(QVBoxLayout* layout) {
    headerModel_ = new QStandardItemModel(0, kColumnCount, this);
    shdrcntrlHeader_ = new QHeaderView(Qt::Horizontal, this);
    shdrcntrlHeader_->setObjectName("shdrcntrlHeader");
    shdrcntrlHeader_->setModel(headerModel_);
    shdrcntrlHeader_->setSectionsClickable(false);
    shdrcntrlHeader_->setHighlightSections(false);
    shdrcntrlHeader_->setStretchLastSection(false);
    shdrcntrlHeader_->setMinimumSectionSize(20);
    shdrcntrlHeader_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < kColumnCount; ++i) {
        headerModel_->setHeaderData(i, Qt::Horizontal, QString::fromUtf8(kColumns[i].Caption));
        shdrcntrlHeader_->resizeSection(i, kColumns[i].Width);
    }
    shdrcntrlHeader_->setFixedHeight(24);
    layout->addWidget(shdrcntrlHeader_);
    // Connected after the loop above, so the starting sizes do not trigger it. From here on a
    // resize by drag or by eventFilter reaches the rows the same way.
    connect(shdrcntrlHeader_, &QHeaderView::sectionResized, this, [this] { ApplyColumnWidths(); });
}

void TVideoListFrm::CreateRowsArea(QVBoxLayout* layout) {
    scrlbxVLContent_ = new QScrollArea(this);
    scrlbxVLContent_->setObjectName("scrlbxVLContent");
    scrlbxVLContent_->setWidgetResizable(true);
    scrlbxVLContent_->setFrameShape(QFrame::NoFrame);
    scrlbxVLContent_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrlbxVLContent_->verticalScrollBar()->setTracking(true);
    scrlbxVLContent_->verticalScrollBar()->setSingleStep(TVidoeItemFrm::kRowHeight / 4);
    content_ = new QWidget;
    content_->setObjectName("scrlbxVLContentRows");
    rowsLayout_ = new QVBoxLayout(content_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // The stretch stays the last layout entry and keeps a short list packed at the top. Rows are
    // therefore inserted by index, ahead of it, and not appended.
    rowsLayout_->addStretch(1);
    scrlbxVLContent_->setWidget(content_);
    // Two objects are watched for their own resize: the area's outer width sets the name column,
    // and the viewport's size places the guide pictures.
    scrlbxVLContent_->installEventFilter(this);
    scrlbxVLContent_->viewport()->installEventFilter(this);
    layout->addWidget(scrlbxVLContent_, 1);
}

// The guides are children of the viewport, not of the row container, so they neither scroll nor
// take part in the row layout. The picture paths are joined to the application folder without a
// separator, so that folder string has to end in one.
void TVideoListFrm::CreateGuides() {
    std::string appDir = adapter_ ? adapter_->AppDir() : DefaultAppDir();
    imgGuideInfo_ = new QLabel(scrlbxVLContent_->viewport());
    imgGuideInfo_->setObjectName("imgGuideInfo");
    imgGuideInfo_->setPixmap(QPixmap(Q(appDir + "Resource/video_list_guide_info.svg")));
    imgGuideInfo_->adjustSize();
    imgIdxpic_ = new QLabel(scrlbxVLContent_->viewport());
    imgIdxpic_->setObjectName("imgIdxpic");
    imgIdxpic_->setPixmap(QPixmap(Q(appDir + "Resource/video_list_guide_index.svg")));
    imgIdxpic_->adjustSize();
    for (QLabel* g : {imgGuideInfo_, imgIdxpic_}) {
        // Presses on a picture fall through to the viewport underneath.
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// The callbacks hold this widget and look rows up by item, which is why the destructor ends the
// batch before it deletes the rows.
void TVideoListFrm::WireBatch() {
    TConvertBatch& batch = model_->Batch();
    batch.SetWatermarkDrawerFactory(WatermarkDrawerFactory());
    batch.OnItemProgress = [this](TBatchEntry& e) { ItemProgress(e); };
    batch.OnItemEnded = [this](TBatchEntry& e) { ItemEnded(e); };
    batch.OnBatchOver = [this] { BatchOver(); };
}

void TVideoListFrm::CreateKeys() {
    // Keys of the list (its rows take the focus when pressed): Enter opens
    // the detail window of the current item, Space plays or pauses.
    setFocusPolicy(Qt::StrongFocus);
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // The key works only while the focus is in the list or one of its children, so typing
        // elsewhere in the window is not caught. That is why pressing a row moves the focus here.
        auto* s = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this] {
            if (TVidoeItemFrm* row = CurrentRow())
                emit ItemPropertyRequested(Q(ItemDetailText(row->Item())));
        });
    }
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this, nullptr, nullptr,
                                Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, &TVideoListFrm::PlayPauseRequested);
}

TVideoListFrm::~TVideoListFrm() {
    // The loader goes first, so that no further file arrives in AddRow while the list is being
    // taken apart.
    loader_.reset();
    if (adapter_) {
        adapter_->SubscribeProfileChosen(pcsConversionList, nullptr);
        // The adapter would otherwise keep a pointer to an item about to be freed. CurrentRow is
        // null when the current item is not from this list, and that item is then left alone.
        if (CurrentRow()) adapter_->SetCurrentItem(nullptr);
    }
    // A running batch stops while the rows are still there; the rows go
    // before the items they show.
    model_->EndBatch();
    for (auto& [item, row] : rows_) delete row;
    rows_.clear();
    model_.reset();
}

// A null argument brings back the built-in message boxes, so dialogs_ can be used without a check.
void TVideoListFrm::SetDialogs(std::shared_ptr<IListDialogs> dialogs) {
    dialogs_ = dialogs ? std::move(dialogs) : std::make_shared<TMessageBoxes>();
}

void TVideoListFrm::AppendLog(const std::string& line) {
    if (adapter_) adapter_->AppendLog(line);
}

// The actions are optional; one that was not set is skipped.
void TVideoListFrm::Enable(QAction* action, bool on) {
    if (action) action->setEnabled(on);
}

// ---- adding rows ----

void TVideoListFrm::AddFiles(const QStringList& files) {
    std::vector<std::string> list;
    list.reserve(files.size());
    for (const QString& f : files) list.push_back(f.toStdString());
    AddFiles(list);
}

// Returns before the files are read: they go to the loader, and AddRow takes over as each one is
// ready. The count is logged only for more than one file, matching LogLoadProgress.
void TVideoListFrm::AddFiles(const std::vector<std::string>& files) {
    if (files.empty()) return;
    int n = static_cast<int>(files.size());
    if (n > 1) AppendLog("正在读取 " + std::to_string(n) + " 个媒体文件...");
    loader_->Add(files);
}

// The loader is null while the widget is being built and after the destructor has reset it; both
// count as nothing pending.
int TVideoListFrm::PendingFiles() const { return loader_ ? loader_->Pending() : 0; }

// Handles one file from the loader, whether or not it could be opened. The counts belong to one
// load batch and start again when the batch number changes. A file that failed is only counted and
// logged, and gets no row.
void TVideoListFrm::AddRow(std::shared_ptr<TLoadedFile> file) {
    // Read before the entry for this file is erased below. Tested afterwards, it would be false
    // for the last kept file, and RestoreOrder would not run.
    const bool restoring = !restoring_.empty();
    if (file->Batch != loadBatch_) {
        loadBatch_ = file->Batch;
        loadedInBatch_ = 0;
        skippedInBatch_ = 0;
    }
    for (const std::string& line : file->LogLines) AppendLog(line);
    if (!file->Opened) {
        ++skippedInBatch_;
        AppendLog("***文件打开失败: " + file->Path +
                  (file->ErrorText.empty() ? "" : ", 错误: " + file->ErrorText));
    } else {
        ++loadedInBatch_;
        // Rows are found by this name when pressed, so it has to be distinct. The index keeps
        // files apart even if the random letters were to repeat.
        file->Item->Info().ItemName = TPFTools::RandomLetters16() + std::to_string(file->Index);
        // The probe and the item move into the model here, so from now on the item is reached
        // through this reference and no longer through the file. Its address becomes the key in
        // rows_.
        TMediaItem& item = model_->Add(std::move(file->Probe), std::move(file->Item));
        auto* row = new TVidoeItemFrm(adapter_, item, content_);
        row->SetColumnWidths(ColumnWidths());
        ConnectRow(row);
        rows_[&item] = row;
        // With two rows already shown, Count() is now 3 and the new row goes in at index 2, just
        // ahead of the stretch.
        rowsLayout_->insertWidget(model_->Count() - 1, row);
        row->show();
        // Only the first entry with this path is used up, so if the same file was kept twice, each
        // of its two rows gets settings of its own.
        for (auto it = restoring_.begin(); it != restoring_.end(); ++it) {
            if (it->first != file->Path) continue;
            if (adapter_) RowFromJson(*row, it->second, *adapter_);
            restoring_.erase(it);
            break;
        }
        if (!hadItems_) {
            hadItems_ = true;
            imgGuideInfo_->hide();
            imgIdxpic_->hide();
        }
    }
    if (restoring) {
        // A kept row that could not be read is not waited for.
        if (!file->Opened)
            std::erase_if(restoring_, [&](const auto& r) { return r.first == file->Path; });
        if (restoring_.empty()) RestoreOrder();
    }
    // Does nothing while kept rows are still awaited. After the last one the order is already
    // restored, so the save writes the final order.
    KeptChanged();
    LogLoadProgress(*file);
}

// Sorts by position in the kept list, because files may finish loading in another order. A path
// not in that list ranks after all the kept ones. With a, b, c kept and c, x, a loaded, the ranks
// are 2, 3, 0 and the result is a, c, x. The stable sort leaves equal ranks, such as the same file
// twice, as they were.
void TVideoListFrm::RestoreOrder() {
    // Back in their kept order.
    auto rank = [this](const TMediaItem* item) {
        auto it = std::find(restoreOrder_.begin(), restoreOrder_.end(), item->Info().SourcePath);
        return it - restoreOrder_.begin();
    };
    std::vector<TMediaItem*> order;
    for (int i = 0; i < model_->Count(); ++i) order.push_back(&model_->At(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](const TMediaItem* x, const TMediaItem* y) { return rank(x) < rank(y); });
    model_->Reorder(order);
    Restack();
    restoreOrder_.clear();
}

// Skipped files count as done too. A batch of 60 logs at 25, at 50 and the summary at 60; a batch
// of 50 logs at 25 and then the summary in place of a second progress line. A single file logs
// nothing here.
void TVideoListFrm::LogLoadProgress(const TLoadedFile& file) {
    int done = loadedInBatch_ + skippedInBatch_;
    if (file.BatchSize <= 1) return;
    if (done == file.BatchSize) {
        AppendLog("媒体文件读取完成: 添加 " + std::to_string(loadedInBatch_) + " 个, 跳过 " +
                  std::to_string(skippedInBatch_) + " 个");
    } else if (done % kLoadProgressStep == 0) {
        AppendLog("已读取 " + std::to_string(done) + "/" + std::to_string(file.BatchSize) +
                  " 个媒体文件...");
    }
}

// A row does not change the list by itself: it emits signals, and the handlers here do the work on
// the model and the other rows.
void TVideoListFrm::ConnectRow(TVidoeItemFrm* row) {
    connect(row, &TVidoeItemFrm::Pressed, this, [this](TVidoeItemFrm* r, bool ctrl, bool shift) {
        // Takes the focus from wherever it was, so that Enter and Space act on the list after a
        // click.
        setFocus(Qt::MouseFocusReason);
        Select(r->ItemName(), ctrl, shift);
    });
    connect(row, &TVidoeItemFrm::ContextMenuRequested, this, [this](TVidoeItemFrm* r, QPoint at) {
        // As in file managers: a row outside the selection becomes the selection.
        setFocus(Qt::MouseFocusReason);
        if (!model_->IsSelected(r->Item())) Select(r->ItemName(), false, false);
        QMenu* menu = MakeRowMenu(r);
        // popup() returns at once, so nobody is left to delete the menu; it frees itself when
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(row, &TVidoeItemFrm::DeleteRequested, this,
            [this](TVidoeItemFrm* r) { RemoveItem(r); });
    connect(row, &TVidoeItemFrm::MoveUpRequested, this, [this](TVidoeItemFrm* r) { MoveUp(r); });
    connect(row, &TVidoeItemFrm::MoveDownRequested, this,
            [this](TVidoeItemFrm* r) { MoveDown(r); });
    connect(row, &TVidoeItemFrm::InfoRequested, this, &TVideoListFrm::ItemPropertyRequested);
    // Shown without waiting: a state may be set from inside any handler.
    connect(row, &TVidoeItemFrm::StateRefused, this, [this](TVidoeItemFrm*, int) {
        dialogs_->Warn(this, AppTitle(), QString::fromUtf8(kStateErrorText));
    });
    connect(row, &TVidoeItemFrm::ProfileChooserRequested, this,
            [this](TVidoeItemFrm*, QPoint p) { emit ProfileChooserRequested(p); });
    connect(row, &TVidoeItemFrm::ExtraProfileRemoveRequested, this,
            [this](TVidoeItemFrm* r, TMediaItem* extra) { RemoveExtraProfile(r, extra); });
    connect(row, &TVidoeItemFrm::ExtraProfileMenuRequested, this,
            [this](TVidoeItemFrm* r, TMediaItem* extra, QPoint at) {
                QMenu* menu = MakeProfileMenu(r, extra);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(at);
            });
    // The editor works on the current item: the row's own becomes it first.
    connect(row, &TVidoeItemFrm::EffectRequested, this, [this](TVidoeItemFrm* r) {
        // A row that is already current is not pressed again, so the selection stays as it is.
        if (!adapter_ || adapter_->CurrentItem() != &r->Info()) Select(r->ItemName(), false, false);
        emit ClipRequested();
    });
}

// ---- rows and order ----

TVidoeItemFrm* TVideoListFrm::RowOf(const TMediaItem* item) const {
    // Looked up by address only, so a null or unknown item simply gives no row.
    auto it = rows_.find(item);
    return it == rows_.end() ? nullptr : it->second;
}

TVidoeItemFrm* TVideoListFrm::RowOf(const std::string& name) const {
    return RowOf(model_->Find(name));
}

// The adapter holds the current item as a TMediaInfo, so the model first has to find the item it
// belongs to.
TVidoeItemFrm* TVideoListFrm::RowOf(const TMediaInfo* item) const {
    return RowOf(model_->Find(item));
}

// Null without an adapter, without a current item, or when the current item has no row in this
// list.
TVidoeItemFrm* TVideoListFrm::CurrentRow() const {
    return adapter_ ? RowOf(adapter_->CurrentItem()) : nullptr;
}

TMediaItem* TVideoListFrm::ItemOf(const TMediaInfo* info) const { return model_->Find(info); }

// A null or unlisted item redraws nothing, but a save is still queued.
void TVideoListFrm::RowChanged(TMediaItem* item) {
    if (TVidoeItemFrm* row = item ? RowOf(&item->Info()) : nullptr) row->ShowItemTexts();
    KeptChanged();
}

std::vector<TMediaItem*> TVideoListFrm::SameProfilePeers(const TMediaItem* item) const {
    return model_->SameProfilePeers(item);
}

// Brings the layout into the model's order. Removing a widget from a layout neither hides nor
// deletes it, so the rows are taken out and put back by index; the stretch is left behind them at
// the end.
void TVideoListFrm::Restack() {
    for (auto& [item, row] : rows_) rowsLayout_->removeWidget(row);
    for (int i = 0; i < model_->Count(); ++i) rowsLayout_->insertWidget(i, Row(i));
    content_->update();
}

// The item reference is taken first because the row is gone before the model is called. The row is
// deleted before its item, since it shows that item. If the model refuses the removal, nothing has
// been touched.
bool TVideoListFrm::DropRow(TVidoeItemFrm* row) {
    TMediaItem& item = row->Item();
    if (!model_->CanRemove(item)) return false;
    rows_.erase(&item);
    rowsLayout_->removeWidget(row);
    delete row;
    model_->Remove(item);
    return true;
}

void TVideoListFrm::RemoveItem(TVidoeItemFrm* row) {
    // A row that is not the one registered for its item is ignored.
    if (!row || RowOf(&row->Item()) != row) return;
    // Has to be noted now: DropRow deletes the row, and its Info() cannot be asked afterwards.
    const bool wasCurrent = adapter_ && adapter_->CurrentItem() == &row->Info();
    if (!DropRow(row)) return;
    // A freed item must not stay current, even with others still selected.
    if (model_->Selection().Empty() || wasCurrent) SetCurrent(nullptr);
    Restack();
    KeptChanged();
}

void TVideoListFrm::RemoveSelected() {
    if (Converting()) return;
    for (TMediaItem* item : model_->SelectedItems()) {
        TVidoeItemFrm* row = RowOf(item);
        if (row && !item->Converting()) RemoveItem(row);
    }
}

void TVideoListFrm::ClearAll() {
    if (Converting()) return;  // the batch still converts some of them
    // Nothing is selected by the time the current item is cleared.
    model_->ClearSelection();
    // Done while the items still exist. The rows follow, and the model frees the items last, so
    // neither the adapter nor a row is left with a freed one.
    SetCurrent(nullptr);
    for (auto& [item, row] : rows_) {
        rowsLayout_->removeWidget(row);
        delete row;
    }
    rows_.clear();
    model_->Clear();
    KeptChanged();
}

// The model decides whether the move is possible; when it refuses, neither the layout nor the keep
// file is touched.
void TVideoListFrm::MoveUp(TVidoeItemFrm* row) {
    if (!row || RowOf(&row->Item()) != row || !model_->MoveUp(row->Item())) return;
    Restack();
    KeptChanged();
}

void TVideoListFrm::MoveDown(TVidoeItemFrm* row) {
    if (!row || RowOf(&row->Item()) != row || !model_->MoveDown(row->Item())) return;
    Restack();
    KeptChanged();
}

// ---- selection ----

void TVideoListFrm::SetCurrent(TMediaInfo* item) {
    if (adapter_) adapter_->SetCurrentItem(item);
}

// Only rows whose look differs are changed, so moving the selection from one row to another in a
// list of 500 updates two of them.
void TVideoListFrm::ShowSelectionLooks() {
    for (auto& [item, row] : rows_) {
        bool on = model_->IsSelected(*item);
        if (row->SelectedLook() != on) row->SetSelectedLook(on);
    }
}

// Leaves the current item alone and emits SelectionCleared, whereas UnselectAll clears the current
// item and emits nothing.
void TVideoListFrm::ClearSelection() {
    model_->ClearSelection();
    ShowSelectionLooks();
    emit SelectionCleared();
}

// The model works out what the press means with the ctrl and shift keys; this method carries out
// the result. The current item becomes the pressed one for ccPressed, null for ccNone, and is
// otherwise left alone. An unknown name returns false without changing anything.
bool TVideoListFrm::Select(const std::string& name, bool ctrl, bool shift) {
    TVidoeItemFrm* row = RowOf(name);
    if (!row) return false;
    TPressResult r = model_->Press(name, ctrl, shift);
    ShowSelectionLooks();
    if (r.Cleared) emit SelectionCleared();
    if (r.Current == ccPressed) SetCurrent(&row->Info());
    if (r.Current == ccNone) SetCurrent(nullptr);
    return r.Selected;
}

void TVideoListFrm::SelectAll() {
    TMediaItem* current = model_->SelectAll();
    ShowSelectionLooks();
    if (current) SetCurrent(&current->Info());
}

void TVideoListFrm::UnselectAll() {
    model_->ClearSelection();
    ShowSelectionLooks();
    SetCurrent(nullptr);
}

// ---- profiles and effects ----

void TVideoListFrm::OnProfileChosen(const TProfile* profile) {
    // An unset chooserFromRow_ counts as false. The answer decides which items the model picks as
    // targets, and a save is queued here only when the chooser was not opened from a row.
    const bool fromRow = chooserFromRow_ && chooserFromRow_();
    for (TMediaItem* item :
         model_->ProfileTargets(fromRow, adapter_ ? adapter_->CurrentItem() : nullptr))
        if (TVidoeItemFrm* row = RowOf(item)) row->ApplyProfile(profile);
    if (!fromRow) KeptChanged();
}

// ---- joins and further profiles ----

bool TVideoListFrm::CanJoinSelected() const { return model_->CanJoinSelected(); }

// Joins the picked items into one of them and removes the rows of the others. When the model
// cannot join them, the reason is logged and the rows stay as they are.
TVidoeItemFrm* TVideoListFrm::JoinSelected() {
    if (!CanJoinSelected()) return nullptr;
    // Copied up front, because the removals below change the selection. The loop starts at 1 to
    // keep the first pick: with three picks, the rows of picks[1] and picks[2] go.
    const std::vector<TMediaItem*> picks = model_->JoinPicks();
    TMediaItem* base = model_->JoinPicked(picks, adapter_ ? adapter_->CurrentItem() : nullptr);
    if (!base) {
        AppendLog("***无法合并所选文件: " + model_->LastError());
        return nullptr;
    }
    // The joined row holds what it needs of the others.
    for (size_t i = 1; i < picks.size(); ++i) RemoveItem(RowOf(picks[i]));
    TVidoeItemFrm* row = RowOf(base);
    row->ShowItemTexts();
    row->UpdateEffectButton();
    // The joined row alone is selected and current (its removed parts may
    // have taken the current item with them).
    ClearSelection();
    Select(row->ItemName(), false, false);
    AppendLog("已合并" + std::to_string(base->JoinParts().size()) +
              "个文件: " + base->Info().SourceName);
    KeptChanged();
    // Sent when a join or an added or removed further profile changes what a row holds; swapping
    // one profile for another in ChangeExtraProfile does not send it.
    emit RowsReshaped();
    return row;
}

// Returns null if there is no row, if the model does not allow it or if the item itself turns the
// profile down; nothing is logged or saved then.
TMediaItem* TVideoListFrm::AddExtraProfile(TVidoeItemFrm* row, const TProfile* profile) {
    if (!row || !model_->CanAddExtra(row->Item())) return nullptr;
    TMediaItem* extra = row->Item().AddExtraProfile(profile);
    if (!extra) return nullptr;
    row->ShowItemTexts();
    AppendLog("已追加转换方案: " + profile->FullName + " (" + row->Info().SourceName + ")");
    KeptChanged();
    emit RowsReshaped();
    return extra;
}

bool TVideoListFrm::ChangeExtraProfile(TVidoeItemFrm* row, TMediaItem* extra,
                                       const TProfile* profile) {
    // A menu entry keeps a plain pointer to the further profile, which may have been removed while
    // the menu was open. It is therefore checked against the row's present ones before it is used.
    if (!row || !extra || !profile || !model_->CanChangeExtras(row->Item()) ||
        !TVideoList::HasExtra(row->Item(), extra))
        return false;
    extra->ApplyProfile(profile);
    row->ShowItemTexts();
    KeptChanged();
    return true;
}

bool TVideoListFrm::RemoveExtraProfile(TVidoeItemFrm* row, TMediaItem* extra) {
    if (!row || !model_->CanChangeExtras(row->Item())) return false;
    if (!row->Item().RemoveExtraProfile(extra)) return false;
    row->ShowItemTexts();
    KeptChanged();
    emit RowsReshaped();
    return true;
}

// Builds one submenu for each catalog that has profiles, titled by its view name or, if that is
// empty, by the entry's name. The profile in use is ticked by comparing pointers. The caller shows
// the menu and arranges its deletion; without an adapter it stays empty.
QMenu* TVideoListFrm::MakeProfileMenu(TVidoeItemFrm* row, TMediaItem* extra) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmExtraProfile"));
    if (!adapter_) return menu;
    // Becomes null if the row is deleted while the menu is open, and the entry then does nothing.
    QPointer<TVidoeItemFrm> alive(row);
    const TProfile* now = extra ? extra->Info().Profile : nullptr;
    for (const auto& entry : adapter_->General().Catalogs) {
        if (!entry.Adp || entry.Adp->Profiles.empty()) continue;
        const std::string& title = entry.Adp->ViewName.empty() ? entry.Name : entry.Adp->ViewName;
        QMenu* sub = menu->addMenu(QString::fromStdString(title));
        for (const auto& p : entry.Adp->Profiles) {
            QAction* a = sub->addAction(QString::fromStdString(p->FullName));
            a->setCheckable(true);
            a->setChecked(p.get() == now);
            const TProfile* profile = p.get();
            connect(a, &QAction::triggered, this, [this, alive, extra, profile] {
                if (alive) ChangeExtraProfile(alive, extra, profile);
            });
        }
    }
    return menu;
}

void TVideoListFrm::UpdateEffectButton() {
    TVidoeItemFrm* row = CurrentRow();
    if (row && !row->Info().Converting) row->UpdateEffectButton();
}

// Chooses between row and list targets just as OnProfileChosen does, but queues no save.
void TVideoListFrm::RefreshSizes() {
    const bool fromRow = chooserFromRow_ && chooserFromRow_();
    for (TMediaItem* item :
         model_->SizeTargets(fromRow, adapter_ ? adapter_->CurrentItem() : nullptr))
        if (TVidoeItemFrm* row = RowOf(item)) row->RefreshSize();
}

// ---- the batch ----

bool TVideoListFrm::Start() {
    // Only a busy encoder is explained to the user; any other refusal returns false without a
    // message.
    const TStartResult r = model_->Start();
    if (r == TStartResult::EncoderBusy) {
        dialogs_->Warn(this, AppTitle(), kEncoderBusyText);
        return false;
    }
    if (r != TStartResult::Started) return false;
    // The output path is only pending at this point. ItemEnded makes it the row's last output if
    // the conversion finishes.
    for (const auto& e : model_->Batch().Entries())
        if (TVidoeItemFrm* row = RowOf(e->Item)) row->SetPendingOutput(Q(e->OutputFile));
    ShowBatchStates();
    emit BatchStarted();
    Enable(actions_.RmvItem, false);
    Enable(actions_.ClearAll, false);
    // At once: a crash from here on finds them converting.
    SaveKept();
    return true;
}

// Does nothing once the batch is over, so it can be called after Pause, Resume or Stop without
// checking first.
void TVideoListFrm::ShowBatchStates() {
    if (!model_->Batch().Converting()) return;
    for (const auto& e : model_->Batch().Entries()) {
        if (TVidoeItemFrm* row = RowOf(e->Item)) row->ShowState();
    }
}

void TVideoListFrm::Pause() {
    model_->Batch().Pause();
    ShowBatchStates();
}

void TVideoListFrm::Resume() {
    model_->Batch().Resume();
    ShowBatchStates();
}

// Asks before stopping, unlike Stop. The three buttons are switched off first, so the batch cannot
// be paused or stopped again while it winds down.
bool TVideoListFrm::AskStop() {
    if (!dialogs_->Confirm(this, "确定要停止所有转换中的任务吗？")) return false;
    Enable(actions_.Convert, false);
    Enable(actions_.CvtPause, false);
    Enable(actions_.CvtStop, false);
    Stop();
    return true;
}

void TVideoListFrm::Stop() {
    model_->Batch().Stop();
    ShowBatchStates();
    SetCurrent(nullptr);
}

bool TVideoListFrm::ItemRunning(TVidoeItemFrm* row) const {
    return row && model_->ItemRunning(row->Item());
}

// The paused flag counts only while the item is running. A null row is caught by ItemRunning.
bool TVideoListFrm::ItemPaused(TVidoeItemFrm* row) const {
    return ItemRunning(row) && row->Item().Paused();
}

bool TVideoListFrm::PauseItem(TVidoeItemFrm* row) {
    if (!ItemRunning(row) || !model_->Batch().PauseItem(row->Item())) return false;
    row->ShowState();
    return true;
}

bool TVideoListFrm::ResumeItem(TVidoeItemFrm* row) {
    if (!ItemRunning(row) || !model_->Batch().ResumeItem(row->Item())) return false;
    row->ShowState();
    return true;
}

bool TVideoListFrm::StopItem(TVidoeItemFrm* row) {
    if (!ItemRunning(row)) return false;
    if (!dialogs_->Confirm(this, QString::fromUtf8("确定要停止此任务吗？"))) return false;
    // The answer took a while: the task may have ended meanwhile.
    if (!ItemRunning(row) || !model_->Batch().StopItem(row->Item())) return false;
    row->ShowState();
    return true;
}

// Empty when the row has no finished output or the file is no longer on disk. The error_code form
// does not throw, so a path that cannot be examined counts as missing. For /v/out/a.mp4 the result
// is /v/out.
QString TVideoListFrm::OutputFolderOf(TVidoeItemFrm* row) const {
    if (!row || row->LastOutput().isEmpty()) return QString();
    std::error_code ec;
    const std::filesystem::path file(row->LastOutput().toStdString());
    if (!std::filesystem::exists(file, ec)) return QString();
    return Q(file.parent_path().string());
}

// Builds the row's menu without showing it. What is enabled is settled now, while the list can
// change before an entry is chosen, so the handlers check again where that matters.
QMenu* TVideoListFrm::MakeRowMenu(TVidoeItemFrm* row) {
    auto* menu = new QMenu(this);
    menu->setObjectName("pmRow");
    const bool itemConverting = row->Info().Converting;
    QPointer<TVidoeItemFrm> guard(row);
    // Captures by reference, which is fine only because it is called inside this method. The
    // connected handler outlives the method and so copies the guard and the action.
    auto add = [&](const char* name, const QString& text, bool enabled,
                   std::function<void(TVidoeItemFrm*)> act) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromUtf8(name));
        a->setEnabled(enabled);
        // The row may have gone by the time the entry is chosen.
        connect(a, &QAction::triggered, this, [this, guard, act] {
            if (guard && RowOf(&guard->Item()) == guard.data()) act(guard.data());
        });
    };
    auto makeCurrent = [this](TVidoeItemFrm* r) {
        // Playing and clipping work on the current item, so the row is made current before the
        // signal goes out.
        if (!adapter_ || adapter_->CurrentItem() != &r->Info()) Select(r->ItemName(), false, false);
    };
    add("rowPlay", "播放", !itemConverting, [this, makeCurrent](TVidoeItemFrm* r) {
        makeCurrent(r);
        emit PlayRequested();
    });
    add("rowInfo", "媒体信息", true,
        [this](TVidoeItemFrm* r) { emit ItemPropertyRequested(Q(ItemDetailText(r->Item()))); });
    add("rowClip", "媒体剪辑", !itemConverting, [this, makeCurrent](TVidoeItemFrm* r) {
        makeCurrent(r);
        emit ClipRequested();
    });
    menu->addSeparator();
    add("rowConvert", "开始转换", !Converting() && row->Info().Profile, [this](TVidoeItemFrm* r) {
        // This item alone.
        UnselectAll();
        Select(r->ItemName(), false, false);
        emit ConvertRequested();
    });
    const bool paused = ItemPaused(row);
    // The captured value is the one the caption was made from, so the entry does what it says even
    // if the state has changed since; ResumeItem and PauseItem then refuse if the item no longer
    // runs.
    add("rowPause", paused ? "继续" : "暂停", ItemRunning(row), [this, paused](TVidoeItemFrm* r) {
        if (paused)
            ResumeItem(r);
        else
            PauseItem(r);
    });
    add("rowStop", "停止", ItemRunning(row), [this](TVidoeItemFrm* r) { StopItem(r); });
    menu->addSeparator();
    add("rowRemove", "移除", model_->CanRemove(row->Item()),
        [this](TVidoeItemFrm* r) { RemoveItem(r); });
    add("rowOpenFolder", "打开输出文件所在目录", !OutputFolderOf(row).isEmpty(),
        [this](TVidoeItemFrm* r) {
            // Looked up again because the file may have been deleted or moved while the menu was
            // open.
            const QString folder = OutputFolderOf(r);
            if (folder.isEmpty()) return;
            if (!OpenFolder(folder)) dialogs_->Warn(this, AppTitle(), NoFolderOpenerText(folder));
        });
    return menu;
}

// Negative counts are stored as 0.
void TVideoListFrm::SetJobs(int jobs) { model_->Batch().Jobs = std::max(0, jobs); }

// Auto hands the encoder 0 and Off hands it 1. On divides the usable processors by
// kProcessorsPerChunk in whole numbers, which may give 0 or 1 on a small machine; the clamp raises
// that to 2, so On always differs from Off. kMaxChunks must not be below 2, or the clamp is
// undefined.
void TVideoListFrm::SetChunkMode(TChunkMode mode) {
    const int processors = UsableProcessors();
    switch (mode) {
        case TChunkMode::Auto:
            model_->Encoder().SetChunks(0);
            break;
        case TChunkMode::Off:
            model_->Encoder().SetChunks(1);
            break;
        case TChunkMode::On:
            model_->Encoder().SetChunks(
                std::clamp(processors / kProcessorsPerChunk, 2, kMaxChunks));
            break;
    }
}

int TVideoListFrm::Jobs() const { return model_->Batch().Jobs; }

int TVideoListFrm::Chunks() const { return model_->Encoder().Chunks(); }

int TVideoListFrm::AutoJobs() const { return model_->Encoder().AutoTaskLimit(); }

// The argument has to be the number of a TItemEnd value, since it is cast without a check.
int TVideoListFrm::EndedCount(int end) const {
    return model_->EndedCount(static_cast<TItemEnd>(end));
}

void TVideoListFrm::ItemProgress(TBatchEntry& entry) {
    if (TVidoeItemFrm* row = RowOf(entry.Item)) row->ShowState();
    ShowBatchProgress();
}

void TVideoListFrm::ShowBatchProgress() {
    const double fraction = model_->BatchFraction();
    // A negative fraction means there is nothing to report; 0 is still sent.
    if (fraction >= 0) emit BatchProgress(fraction);
}

void TVideoListFrm::ItemEnded(TBatchEntry& entry) {
    TVidoeItemFrm* row = RowOf(entry.Item);
    if (row) {
        row->ShowState();
        // Only a finished conversion sets the last output, so the menu does not offer the folder
        // of a failed or stopped one.
        if (entry.End == TItemEnd::Finished) row->SetLastOutput(Q(entry.OutputFile));
        // A finished row drops out of the selection right away; the others keep theirs here.
        if (entry.End == TItemEnd::Finished && model_->Deselect(row->Item()))
            row->SetSelectedLook(false);
    }
    KeptChanged();
    ShowBatchProgress();
    // Shown without waiting: this runs from a posted notification.
    if (entry.End == TItemEnd::Failed) dialogs_->Warn(this, AppTitle(), Q(entry.ErrorMsg));
}

void TVideoListFrm::BatchOver() {
    // The model goes first, because the looks refreshed below are read from its selection.
    // BatchEnded is sent last, when rows and buttons already show the final state.
    model_->BatchOver();
    Enable(actions_.Convert, false);
    Enable(actions_.CvtPause, false);
    Enable(actions_.CvtStop, false);
    ShowSelectionLooks();
    emit SelectionCleared();
    Enable(actions_.ClearAll, true);
    KeptChanged();
    emit BatchEnded();
}

// An empty path turns saving off; any other queues a first save of the present list.
void TVideoListFrm::SetKeepFile(const QString& file) {
    keepFile_ = file;
    if (!keepFile_.isEmpty()) KeptChanged();
}

// Gathers the changes made in one pass of the event loop into a single write: removing ten
// selected rows calls this ten times but saves once. The timer is tied to this widget, so a queued
// save is dropped if the list is destroyed first.
void TVideoListFrm::KeptChanged() {
    // Not while kept rows are read back: a crash then must not lose them.
    if (keepFile_.isEmpty() || saveQueued_ || !restoring_.empty()) return;
    saveQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        saveQueued_ = false;
        SaveKept();
    });
}

bool TVideoListFrm::SaveKept() {
    // Tested here as well as in KeptChanged, because Start calls this directly and a restore may
    // have begun after a save was queued.
    if (keepFile_.isEmpty() || !restoring_.empty()) return false;
    TKeptList kept;
    const TConvertBatch& batch = model_->Batch();
    for (int i = 0; i < RowCount(); ++i) {
        TVidoeItemFrm* r = Row(i);
        // An item has an entry only if it is part of the batch. The flag written with the row is
        // true just for those converting at this moment, not for those waiting or ended.
        const TBatchEntry* e = batch.Converting() ? batch.EntryOf(r->Item()) : nullptr;
        kept.Rows.append(RowToJson(*r, e && e->End == TItemEnd::Running));
    }
    if (WriteKeptList(keepFile_, kept)) return true;
    AppendLog("***无法保存转换列表: " + keepFile_.toStdString());
    return false;
}

// Queues kept rows for loading and returns how many were queued, which may be more than can be
// opened. An entry without a path is passed over, and one whose file is gone is logged and left
// out.
int TVideoListFrm::RestoreKept(const QJsonArray& rows) {
    std::vector<std::string> paths;
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        const std::string path = o["path"].toString().toStdString();
        if (path.empty()) continue;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            AppendLog("***源文件已不存在, 未恢复: " + path);
            continue;
        }
        // Recorded before the loader starts, because AddRow matches files against this list.
        // Saving is held back until the list is empty again, so each queued path has to come back
        // through AddRow, opened or not.
        restoring_.emplace_back(path, o);
        restoreOrder_.push_back(path);
        paths.push_back(path);
    }
    AddFiles(paths);
    return static_cast<int>(paths.size());
}

// Falls back to the application's display name when the window has no title.
QString TVideoListFrm::AppTitle() const {
    QString title = window() ? window()->windowTitle() : QString();
    return title.isEmpty() ? QApplication::applicationDisplayName() : title;
}

// ---- header and guides ----

int TVideoListFrm::NameColumnWidth(int scrollWidth) {
    // Up to 800 the width is fixed at 150. Above that it is 28 percent, cut to a whole number,
    // plus 2: for 1010 that is 282.8, so 282 + 2 = 284.
    if (scrollWidth <= 800) return 150;
    return static_cast<int>(std::trunc(scrollWidth * 0.28)) + 2;
}

std::vector<int> TVideoListFrm::ColumnWidths() const {
    std::vector<int> w(kColumnCount);
    for (int i = 0; i < kColumnCount; ++i) w[i] = shdrcntrlHeader_->sectionSize(i);
    return w;
}

// Reaches the rows that exist now; one added later gets its widths in AddRow.
void TVideoListFrm::ApplyColumnWidths() {
    std::vector<int> w = ColumnWidths();
    for (auto& [item, row] : rows_) row->SetColumnWidths(w);
}

// Centres the large picture, but not past the left edge and not over the small one. In a viewport
// 600 wide a picture 400 wide starts at 100. If the small picture is 40 high it ends at 44, and
// the large one starts no higher than 48.
void TVideoListFrm::PlaceGuides() {
    QWidget* vp = scrlbxVLContent_->viewport();
    imgIdxpic_->move(8, 4);
    imgGuideInfo_->move(
        std::max(0, (vp->width() - imgGuideInfo_->width()) / 2),
        std::max(imgIdxpic_->height() + 8, (vp->height() - imgGuideInfo_->height()) / 2));
}

// Only observes: the event is passed on in each case, so the scroll area still lays itself out.
bool TVideoListFrm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The new size fires sectionResized, which carries it on to the rows through
        // ApplyColumnWidths.
        if (watched == scrlbxVLContent_)
            shdrcntrlHeader_->resizeSection(1, NameColumnWidth(scrlbxVLContent_->width()));
        if (watched == scrlbxVLContent_->viewport()) PlaceGuides();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zv
