#pragma once
// The full-screen file picker: a folder tree below a start folder, folders
// first, of the files only those whose extension the caller lists; moved by
// the arrows, the keypad or a tap, left with OK (a file node gives its full
// path) or CANCEL (nothing).
//
//   TFileSelectionForm picker("/media/usb/", "FILE SELECTION", nullptr, config);
//   picker.Extensions = {"src"};
//   picker.exec();
//   if (!picker.SelectedFile.empty()) ...
//
// The tree is built when the page is shown. Symbolic links are listed but
// never entered, so a link loop ends; unreadable folders add nothing; the
// tree stops at kMaxDepth folders deep or kMaxEntries nodes and then says
// "LIST CUT SHORT", so a drive root does not hold the page up.
#include <QTreeWidget>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/ScreenTimer.h"

// One tree node's record: a folder (Path = its parent's Path + name + "/")
// or a file (Path = the folder holding it).
struct CTreeRec {
    int IsFolder = 0;
    std::string Path;
    std::string Name;  // as the file system gives it (the node shows it)
};

class TFileSelectionForm : public TFramedPage, public IKeyPreview {
    Q_OBJECT
public:
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxEntries = 20000;
    // Picture indices of the tree.
    static constexpr int kSelectedImage = 0;
    static constexpr int kFolderImage = 1;
    static constexpr int kFileImage = 2;

    // startFolder: an empty text means the current working folder.
    TFileSelectionForm(const std::string& startFolder, const std::string& title, QWidget* owner = nullptr,
                       CConfigParams* config = nullptr);
    ~TFileSelectionForm() override;

    QTreeWidget* TreeView1;
    TMessageBar* MessageBar1;
    TScreenTimer* Timer2;
    CAVButton *DownButton, *UpButton, *CancelButton, *PageDownButton, *PageUpButton, *ExitButton;

    std::string Title;
    std::string StartFolder;
    // Extensions without the dot; "*" admits every file. Filled by the caller.
    std::vector<std::string> Extensions;
    std::string SelectedFile;
    bool ReturnToRunScreen = false;
    bool ExitApplication = false;
    // The held arrow's repeat (running, direction).
    TArrowRepeat Repeat;
    // The tree stopped at a limit.
    bool CutShort = false;
    TButtonGrid Grid;

    // Clears and fills the tree (also run when the page is shown).
    void FormShow();
    // Adds folder's entries under the last node of the tree (none: top level).
    void BuildTree(const std::string& folder, const std::vector<std::string>& extensions);
    // The record of a node; null for none.
    const CTreeRec* RecOf(const QTreeWidgetItem* item) const;
    int NodeCount() const { return static_cast<int>(recs_.size()); }

    void StartRepeat(bool up);
    void StopRepeat();
    void Timer2Timer();
    void DownButtonClick();
    void UpButtonClick();
    void CancelButtonClick();    // "OK"
    void PageDownButtonClick();  // left arrow
    void PageUpButtonClick();    // right arrow
    void ExitButtonClick();      // "CANCEL"
    void FormKeyDown(WORD& key, TShiftState shift) override;
    void FormKeyUp(WORD& key, TShiftState shift) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormCreate();
    void MakeImages(int side);
    void Build(const std::string& folder, QTreeWidgetItem* parent, int depth);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, QTreeWidgetItem* after, CTreeRec rec);
    bool Admitted(const std::string& name, const std::vector<std::string>& extensions) const;

    TSchemeSource colours_;
    std::deque<CTreeRec> recs_;
    QIcon folderIcon_, fileIcon_;
    const std::vector<std::string>* building_ = nullptr;
};
