/*
 * Scans a folder tree from disk into a tree widget and turns the node chosen there into a file
 * path. Each entry becomes a record in recs_, and its node carries the index of that record, so
 * the tree and recs_ must be emptied together. Showing the page runs FormShow, which rebuilds
 * everything, so Extensions has to be filled before exec(). Buttons, keys and the repeat timer
 * share the same click methods for moving. CancelButtonClick and ExitButtonClick end the dialog,
 * and both stop the repeat and reset SelectedFile first.
 */
#include "GUI_2/Exchange/FileSelection.h"

#include <QPainter>
#include <QShowEvent>
#include <QPolygonF>
#include <QPixmap>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Platform/Graphics.h"

namespace fs = std::filesystem;

namespace {

// Item data slot for the index into recs_. Qt leaves roles from UserRole upwards to the
// application, so it does not collide with the text and icon roles.
constexpr int kRecRole = Qt::UserRole + 1;

// Folds ASCII letters only. Bytes of accented UTF-8 letters pass unchanged, so names that differ
// in the case of such a letter count as different.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Name order ignoring case; equal names without case keep a fixed order.
bool NameLess(const CTreeRec& a, const CTreeRec& b) {
    // std::sort needs a strict order, so the case-blind comparison is made in both directions.
    // "a.src" comes before "B.src" here, although 'B' is the smaller byte.
    const auto r = std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(),
                                                [](char x, char y) { return Lower(x) < Lower(y); });
    if (r) return true;
    const auto l = std::lexicographical_compare(b.Name.begin(), b.Name.end(), a.Name.begin(), a.Name.end(),
                                                [](char x, char y) { return Lower(x) < Lower(y); });
    // Reached when a is not smaller without case. If b is not smaller either, the names differ at
    // most in case and the bytes decide: "A.src" goes before "a.src", whatever order the disk gave
    // them in.
    return !l && a.Name < b.Name;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    // Equal lengths also keep b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The three pictures as outlines in fractions of the side: a pointer at the
// chosen line, a folder, a page (with three text lines).
QPixmap Picture(int side, int which) {
    // The order must match kSelectedImage, kFolderImage and kFileImage (0, 1, 2), since which
    // indexes both this table and fills.
    static const std::vector<QPointF> outlines[3] = {
        {{0.15, 0.2}, {0.85, 0.5}, {0.15, 0.8}},
        {{0.08, 0.25}, {0.38, 0.25}, {0.46, 0.33}, {0.92, 0.33}, {0.92, 0.82}, {0.08, 0.82}},
        {{0.2, 0.1}, {0.62, 0.1}, {0.8, 0.28}, {0.8, 0.9}, {0.2, 0.9}},
    };
    static const QColor fills[3] = {QColor(0, 128, 128), QColor(240, 200, 60), Qt::white};
    QPixmap pm(side, side);
    // A new QPixmap has undefined content, so it is cleared before the outline is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    // The pen grows with the picture but stays at least one pixel wide: 3 for a side of 48, and 1
    // for a side of 8, where s / 16 would give 0.5.
    p.setPen(QPen(Qt::black, std::max(1.0, s / 16)));
    p.setBrush(fills[which]);
    QPolygonF shape;
    for (const QPointF& f : outlines[which]) shape << f * s;
    p.drawPolygon(shape);
    if (which == TFileSelectionForm::kFileImage)
        for (double y : {0.45, 0.6, 0.75}) p.drawLine(QPointF(s * 0.3, s * y), QPointF(s * 0.7, s * y));
    return pm;
}

}  // namespace

TFileSelectionForm::TFileSelectionForm(const std::string& startFolder, const std::string& title, QWidget* owner,
                                       CConfigParams* config)
    : TFramedPage(owner), Title(title), StartFolder(startFolder), colours_(config) {
    TreeView1 = new QTreeWidget(this);
    Client = TreeView1;
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setFrameShape(QFrame::NoFrame);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView1->setIndentation(37);
    TreeView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Long names keep their start and their date and extension.
    TreeView1->setTextElideMode(Qt::ElideMiddle);
    MessageBar1 = new TMessageBar(this);
    MessageBar1->SetAutoFontHeight(true);
    BottomStack = {MessageBar1};
    auto button = [this](const char* caption, eAVButtonType type) { return MakeBandButton(Band6, caption, type); };
    DownButton = button("", ebt_DOWN);
    UpButton = button("", ebt_UP);
    CancelButton = button("OK", ebt_TEXT);
    PageDownButton = button("", ebt_LEFT);
    PageUpButton = button("", ebt_RIGHT);
    ExitButton = button("CANCEL", ebt_TEXT);
    // The callbacks start the repeat in the button's direction, stop it, and make one single step.
    WireHeldArrow(DownButton, [this] { StartRepeat(false); }, [this] { StopRepeat(); }, [this] { DownButtonClick(); });
    WireHeldArrow(UpButton, [this] { StartRepeat(true); }, [this] { StopRepeat(); }, [this] { UpButtonClick(); });
    // The member names differ from the captions: CancelButton shows OK and accepts the choice,
    // while ExitButton shows CANCEL and drops it.
    CancelButton->OnClick = [this](QWidget*) { CancelButtonClick(); };
    PageDownButton->OnClick = [this](QWidget*) { PageDownButtonClick(); };
    PageUpButton->OnClick = [this](QWidget*) { PageUpButtonClick(); };
    ExitButton->OnClick = [this](QWidget*) { ExitButtonClick(); };
    Timer2 = MakeRepeatTimer(this, [this] { Timer2Timer(); });
    // Comes last because it styles the buttons and the message bar, which must exist by then.
    FormCreate();
}

// The timer's callback captures this page, so ticking has to end before the page is torn down.
TFileSelectionForm::~TFileSelectionForm() { Timer2->SetEnabled(false); }

void TFileSelectionForm::FormCreate() {
    const CColorDefines& cs = colours_.Colors();
    Grid = StylePicker(MessageBar1, {{DownButton, 2}, {UpButton, 3}, {CancelButton, 4}, {PageDownButton, 5},
                                     {PageUpButton, 6}, {ExitButton, 7}});
    const TScreenSize s = ScreenSize();
    // Sizes follow the screen height. With s.H = 600, x is 450 and b is 45, which gives a font
    // height of 27 and pictures with a side of 36.
    const int x = static_cast<int>(0.75 * s.H);
    const int b = static_cast<int>(x * 10 * 0.01);
    TFont treeFont = BoldArial(-(b * 60 / 100));
    TreeView1->setFont(ToQFont(treeFont));
    MakeImages(b * 80 / 100);
    QPalette pal = TreeView1->palette();
    pal.setColor(QPalette::Base, ToQColor(cs.BaseBGColor));
    TreeView1->setPalette(pal);

    TitlePanel->SetCaption(Title);
    MessageBar1->SetCaption("PLEASE SELECT THE FILE YOU REQUIRE AND PRESS EXIT");
    ReturnToRunScreen = false;
    ExitApplication = false;
    Repeat = {};
    AlignControls();
}

void TFileSelectionForm::MakeImages(int side) {
    // Keeps the pictures drawable when the screen height gives a very small or zero side.
    side = std::max(side, 8);
    TreeView1->setIconSize(QSize(side, side));
    const QPixmap selected = Picture(side, kSelectedImage);
    // Starts from an empty icon, because addPixmap adds to the pictures an icon already holds. The
    // Selected picture replaces the folder or page on the selected row.
    folderIcon_ = QIcon();
    folderIcon_.addPixmap(Picture(side, kFolderImage), QIcon::Normal);
    folderIcon_.addPixmap(selected, QIcon::Selected);
    fileIcon_ = QIcon();
    fileIcon_.addPixmap(Picture(side, kFileImage), QIcon::Normal);
    fileIcon_.addPixmap(selected, QIcon::Selected);
}

void TFileSelectionForm::showEvent(QShowEvent* e) {
    TFramedPage::showEvent(e);
    try {
        // Spontaneous show events come from the window system, for example when a minimised window
        // is restored. The tree and its selection are then left as they are.
        if (!e->spontaneous()) {
            FormShow();
            // Focus gives the keys to the tree, but must not pick its first node.
            TreeView1->setFocus(Qt::MouseFocusReason);
        }
    } catch (...) {
        // An exception must not travel through Qt's event handling, so it is reported and ends
        // here.
        AV_REPORT_EXCEPTION();
    }
}

void TFileSelectionForm::FormShow() {
    // Nodes refer to records by index, so both are emptied before the scan numbers them from 0
    // again.
    TreeView1->clear();
    recs_.clear();
    CutShort = false;
    // With no extension given, every file is listed.
    if (Extensions.empty()) Extensions.push_back("*");
    BuildTree(StartFolder, Extensions);
    // Set explicitly, so a later focus does not make the first node current.
    TreeView1->setCurrentItem(nullptr);
    MessageBar1->SetCaption(CutShort ? "LIST CUT SHORT" : "PLEASE SELECT THE FILE YOU REQUIRE AND PRESS EXIT");
}

void TFileSelectionForm::BuildTree(const std::string& folder, const std::vector<std::string>& extensions) {
    // Build reads the list through this pointer at every level of its recursion. It is set just
    // for the scan, because the list belongs to the caller.
    building_ = &extensions;
    std::string prefix = folder;
    // Paths are made by plain joining, so the prefix must end with a slash: "/media/usb" becomes
    // "/media/usb/". An empty folder stays empty, which gives paths relative to the working
    // folder.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    Build(prefix, nullptr, 0);
    building_ = nullptr;
}

bool TFileSelectionForm::Admitted(const std::string& name, const std::vector<std::string>& extensions) const {
    // The extension as the file name gives it: after the last dot, none for
    // a name without one (a leading dot alone is a hidden name, no extension).
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    // "*" also admits names without an extension. Otherwise "a.b.SRC" matches "src" by its last
    // part, while "README" and "name." have no extension and match nothing.
    for (const std::string& e : extensions)
        if (e == "*" || (!ext.empty() && SameNoCase(e, ext))) return true;
    return false;
}

// Places the node right after its sibling "after", or first under its parent when that is null.
// Build passes the node it added last, which keeps the sorted order.
QTreeWidgetItem* TFileSelectionForm::AddNode(QTreeWidgetItem* parent, QTreeWidgetItem* after, CTreeRec rec) {
    auto* item = parent ? new QTreeWidgetItem(parent, after) : new QTreeWidgetItem(TreeView1, after);
    item->setText(0, QString::fromStdString(rec.Name));
    item->setIcon(0, rec.IsFolder ? folderIcon_ : fileIcon_);
    // The size before push_back is the index the record is about to get, so these two lines must
    // stay in this order.
    item->setData(0, kRecRole, static_cast<qulonglong>(recs_.size()));
    recs_.push_back(std::move(rec));
    return item;
}

// Reads one whole folder, sorts it and then adds its nodes depth first. Each subfolder is filled
// before its next sibling is added, and the files follow the folders. A null parent means the top
// level, which has depth 0.
void TFileSelectionForm::Build(const std::string& folder, QTreeWidgetItem* parent, int depth) {
    std::vector<CTreeRec> folders, files;
    std::error_code ec;
    // The error_code form reports a failure in ec instead of throwing, so one bad folder does not
    // end the whole scan.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec) return;  // unreadable or missing: adds nothing
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // A read error part-way ends this folder but keeps the entries found so far.
        if (ec) break;
        const std::string name = it->path().filename().string();
        // An entry whose type cannot be read, such as a dangling link, counts as no folder and
        // goes through the extension filter.
        std::error_code tec;
        // A link to a folder is a folder here; it is listed but not entered.
        if (it->is_directory(tec))
            folders.push_back(CTreeRec{1, folder + name + "/", name});
        else if (Admitted(name, *building_))
            files.push_back(CTreeRec{0, folder, name});
    }
    std::sort(folders.begin(), folders.end(), NameLess);
    std::sort(files.begin(), files.end(), NameLess);
    QTreeWidgetItem* last = nullptr;
    for (CTreeRec& f : folders) {
        // Once the limit is reached, each calling level meets the same test at its next entry and
        // returns too, so the whole recursion unwinds.
        if (NodeCount() >= kMaxEntries) {
            CutShort = true;
            return;
        }
        std::error_code lec;
        // The closing slash is cut off because a path ending in one is resolved to the link's
        // target, and the link itself would go unnoticed.
        const bool link = fs::is_symlink(fs::path(f.Path.substr(0, f.Path.size() - 1)), lec);
        // Copied first, because the record is moved into AddNode and f.Path is no longer usable
        // afterwards.
        const std::string path = f.Path;
        last = AddNode(parent, last, std::move(f));
        if (link) continue;
        // With kMaxDepth at 16, folders found at depth 15 are listed but not opened. The cut is
        // noted without looking whether they hold anything.
        if (depth + 1 >= kMaxDepth) {
            CutShort = true;
            continue;
        }
        Build(path, last, depth + 1);
    }
    for (CTreeRec& f : files) {
        if (NodeCount() >= kMaxEntries) {
            CutShort = true;
            return;
        }
        last = AddNode(parent, last, std::move(f));
    }
}

// The pointer leads into recs_ and ends with the next FormShow. Adding nodes does not move it,
// since a deque keeps its elements in place when it grows at the end.
const CTreeRec* TFileSelectionForm::RecOf(const QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    bool ok = false;
    const qulonglong i = item->data(0, kRecRole).toULongLong(&ok);
    return ok && i < recs_.size() ? &recs_[i] : nullptr;
}

// ---- moving and choosing ----------------------------------------------------------------

void TFileSelectionForm::DownButtonClick() {
    QTreeWidgetItem* cur = TreeView1->currentItem();
    // FormShow leaves no node current, so there may be nothing to move from.
    if (!cur) return;
    // itemBelow follows the visible rows across levels and skips closed folders. On the last row
    // it gives null and the choice stays.
    if (QTreeWidgetItem* next = TreeView1->itemBelow(cur)) TreeView1->setCurrentItem(next);
}

void TFileSelectionForm::UpButtonClick() {
    QTreeWidgetItem* cur = TreeView1->currentItem();
    if (!cur) return;
    if (QTreeWidgetItem* prev = TreeView1->itemAbove(cur)) TreeView1->setCurrentItem(prev);
}

void TFileSelectionForm::PageDownButtonClick() {
    QTreeWidgetItem* cur = TreeView1->currentItem();
    if (!cur) return;
    // Closes an open folder first; a closed folder or a file moves to the folder holding it. A
    // closed node at the top level stays put.
    if (cur->isExpanded())
        cur->setExpanded(false);
    else if (cur->parent())
        TreeView1->setCurrentItem(cur->parent());
}

void TFileSelectionForm::PageUpButtonClick() {
    QTreeWidgetItem* cur = TreeView1->currentItem();
    if (!cur) return;
    if (cur->isExpanded()) {
        // The first press opens a folder and the next one steps inside. Without the count test,
        // child(0) of an empty folder would be null and clear the current node.
        if (cur->childCount() > 0) TreeView1->setCurrentItem(cur->child(0));
    } else {
        cur->setExpanded(true);
    }
}

void TFileSelectionForm::CancelButtonClick() {
    StopRepeat();
    SelectedFile.clear();
    const CTreeRec* rec = RecOf(TreeView1->currentItem());
    // The path already ends with a slash, so "/media/usb/" and "a.src" join directly. A folder or
    // no node leaves SelectedFile empty although the dialog is accepted, so callers must test the
    // text and not the dialog result.
    if (rec && !rec->IsFolder) SelectedFile = rec->Path + rec->Name;
    done(QDialog::Accepted);
}

void TFileSelectionForm::ExitButtonClick() {
    StopRepeat();
    SelectedFile.clear();
    done(QDialog::Rejected);
}

void TFileSelectionForm::StartRepeat(bool up) { Repeat.Start(*Timer2, up); }

void TFileSelectionForm::StopRepeat() { Repeat.Stop(*Timer2); }

// Each tick makes one step in the direction StartRepeat was given.
void TFileSelectionForm::Timer2Timer() { Repeat.Up ? UpButtonClick() : DownButtonClick(); }

// ---- keys --------------------------------------------------------------------------------

void TFileSelectionForm::FormKeyDown(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    if (IsUpKey(key, keypad))
        StartRepeat(true);
    else if (IsDownKey(key, keypad))
        StartRepeat(false);
    // The tree sees only keys without Ctrl, Alt or Shift.
    if (key == VK_SCROLL || (shift & (ssShift | ssAlt | ssCtrl)) != 0) key = 0;
}

void TFileSelectionForm::FormKeyUp(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    // The branches below test this copy, because key itself may be set to 0 before they run.
    const WORD k = key;
    auto one = [&](std::initializer_list<WORD> keys) { return OneOf(k, keys); };
    const bool exitChord = ExitChordCompleted(k, shift);
    if ((shift & (ssShift | ssAlt | ssCtrl)) != 0) key = 0;
    // The tree moves by itself on these two keys, so their release just ends the repeat; a step
    // here would move twice. The other up and down keys make their step on release.
    if (k == VK_UP || k == VK_DOWN) {
        StopRepeat();
    } else if (IsUpKey(k, keypad)) {
        StopRepeat();
        UpButtonClick();
    } else if (IsDownKey(k, keypad)) {
        StopRepeat();
        DownButtonClick();
    } else if (k == VK_F6 || (keypad && k == 'D')) {
        // Set before leaving, so the opener finds the flag once exec() returns.
        ReturnToRunScreen = true;
        ExitButtonClick();
    } else if (exitChord) {
        ExitApplication = true;
        ExitButtonClick();
    } else if (k == VK_RETURN || (!keypad && k == VK_F5) || (keypad && one({VK_F11, 'E', 'L'}))) {
        // The keypad flag decides what a key means: F5 accepts only without it, while F11, E and L
        // accept only with it.
        CancelButtonClick();
    } else if (k == VK_ESCAPE || (!keypad && k == 'S') || (keypad && one({VK_F10, 'I'}))) {
        ExitButtonClick();
    } else if ((!keypad && one({VK_F3})) || (keypad && one({'3', 'B', 'N'}))) {
        PageUpButtonClick();
    } else if ((!keypad && k == 'J') || (keypad && one({'2', 'G', 'T'}))) {
        PageDownButtonClick();
    }
}
