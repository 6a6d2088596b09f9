// The file picker over temporary folder trees: order and filter, links and
// limits, the result of OK and CANCEL, the keys, and the held arrow button.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "GUI_2/Exchange/FileSelection.h"
#include "tests/Support/Gui/Mouse.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {


// The parent folders come first because an ofstream does not create them. The file gets one byte
// and is closed at the end of its statement, so it is complete when the picker lists it.
void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// The texts of a node's children (or the top level), in order.
std::vector<std::string> Children(QTreeWidget* tree, QTreeWidgetItem* parent = nullptr) {
    std::vector<std::string> out;
    // A null parent means the top level, which QTreeWidget reaches through calls other than those
    // for the children of an item.
    const int n = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < n; ++i)
        out.push_back((parent ? parent->child(i) : tree->topLevelItem(i))->text(0).toStdString());
    return out;
}

// Looks only at the top level and compares names exactly, case included. Null means that no such
// node was listed, which the filter tests use as their proof.
QTreeWidgetItem* Top(QTreeWidget* tree, const std::string& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).toStdString() == name) return tree->topLevelItem(i);
    return nullptr;
}

// With no current item the result is an empty string, so a lost selection fails a comparison
// instead of following a null pointer.
std::string Current(const TFileSelectionForm& p) {
    QTreeWidgetItem* c = p.TreeView1->currentItem();
    return c ? c->text(0).toStdString() : "";
}

}  // namespace

TEST(FilePicker, FoldersFirstCaseFreeOrderAndTheExtensionFilter) {
    testsupport::TempDir dir;
    // A trailing slash marks a folder to create; the other names become files. Alpha holds one
    // file that passes the filter and one that does not, and "empty" checks that a folder is
    // listed even with nothing in it.
    for (const char* f : {"beta/", "Alpha/inner.src", "Alpha/skip.skm", "empty/", "b.SRC", "a.src", "c.skm",
                          "noext", ".hidden.src", "Zeta.src"}) {
        const std::string s = f;
        if (s.back() == '/') fs::create_directories(dir / s);
        else Touch(dir / s);
    }
    TFileSelectionForm picker(dir.Path().string() + "/", "FILE SELECTION");
    // Must be set before FormShow, which builds the tree and falls back to "*" when the list is
    // still empty.
    picker.Extensions = {"src"};
    picker.FormShow();
    // By plain character codes "Zeta.src" would come before "a.src", since capitals sort before
    // small letters. Here it comes last, and "b.SRC" passes the filter "src", so both the order
    // and the filter ignore case.
    EXPECT_EQ(Children(picker.TreeView1),
              (std::vector<std::string>{"Alpha", "beta", "empty", ".hidden.src", "a.src", "b.SRC", "Zeta.src"}));
    EXPECT_EQ(Children(picker.TreeView1, Top(picker.TreeView1, "Alpha")), std::vector<std::string>{"inner.src"});
    EXPECT_EQ(Top(picker.TreeView1, "empty")->childCount(), 0);
    EXPECT_FALSE(Top(picker.TreeView1, "Alpha")->isExpanded()) << "nodes start collapsed";
    EXPECT_EQ(picker.TreeView1->currentItem(), nullptr) << "the picker selects nothing itself";
    EXPECT_EQ(picker.MessageBar1->GetCaption(), "PLEASE SELECT THE FILE YOU REQUIRE AND PRESS EXIT");

    // RecOf leads from a tree item to the record behind it. A folder's path is complete and ends
    // in a slash.
    const CTreeRec* alpha = picker.RecOf(Top(picker.TreeView1, "Alpha"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->IsFolder, 1);
    EXPECT_EQ(alpha->Path, dir.Path().string() + "/Alpha/");

    // No extension given: every file, also one without an extension.
    TFileSelectionForm all(dir.Path().string(), "FILE SELECTION");
    all.FormShow();
    EXPECT_EQ(all.Extensions, std::vector<std::string>{"*"});
    EXPECT_NE(Top(all.TreeView1, "noext"), nullptr);
    EXPECT_NE(Top(all.TreeView1, "c.skm"), nullptr);
    TFileSelectionForm skm(dir.Path().string(), "FILE SELECTION");
    skm.Extensions = {"skm"};
    skm.FormShow();
    EXPECT_EQ(Top(skm.TreeView1, "noext"), nullptr) << "no extension only for \"*\"";

    // A missing start folder gives an empty tree.
    TFileSelectionForm missing((dir / "nowhere").string(), "FILE SELECTION");
    missing.FormShow();
    EXPECT_EQ(missing.TreeView1->topLevelItemCount(), 0);
}

TEST(FilePicker, LinksAreNotEnteredAndLimitsCutTheList) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "loop");
    // The link points back at the root of the tree, so a walk that followed it would go round
    // through loop/back/loop/back until a limit stopped it.
    fs::create_directory_symlink(dir.Path(), dir / "loop" / "back");
    Touch(dir / "loop" / "x.src");
    fs::create_directories(dir / "locked");
    Touch(dir / "locked" / "hidden.src");
    // Without permissions the folder itself can still be listed, but reading its contents fails.
    // The picker has to go on with the rest and show it without children.
    fs::permissions(dir / "locked", fs::perms::none);
    TFileSelectionForm picker(dir.Path().string(), "FILE SELECTION");
    picker.FormShow();
    QTreeWidgetItem* loop = Top(picker.TreeView1, "loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(Children(picker.TreeView1, loop), (std::vector<std::string>{"back", "x.src"}));
    EXPECT_EQ(loop->child(0)->childCount(), 0) << "a link is listed, never entered";
    EXPECT_FALSE(picker.CutShort);
    // Given back only after the tree is built, so that the temporary folder can be emptied again.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    // Root may read the folder whatever its permissions, and would find hidden.src in it, so the
    // check holds for other users only.
    if (::geteuid() != 0) { EXPECT_EQ(Top(picker.TreeView1, "locked")->childCount(), 0); }

    testsupport::TempDir many;
    // The test needs more files than kMaxEntries; a limit raised to 30000 or above would need a
    // larger number here.
    for (int i = 0; i < 30000; ++i) std::ofstream(many / std::string("f").append(std::to_string(i)).append(".src"));
    TFileSelectionForm big(many.Path().string(), "FILE SELECTION");
    big.FormShow();
    // The list stops exactly at the limit, and both CutShort and the message bar tell of the cut.
    EXPECT_EQ(big.NodeCount(), TFileSelectionForm::kMaxEntries);
    EXPECT_TRUE(big.CutShort);
    EXPECT_EQ(big.MessageBar1->GetCaption(), "LIST CUT SHORT");

    testsupport::TempDir deep;
    fs::path p = deep.Path();
    // A single chain of 20 folders, one in each level. The number of nodes therefore equals the
    // depth reached, and kMaxDepth must stay below 20 for the cut to happen.
    for (int i = 0; i < 20; ++i) p /= "d";
    fs::create_directories(p);
    TFileSelectionForm tall(deep.Path().string(), "FILE SELECTION");
    tall.FormShow();
    EXPECT_EQ(tall.NodeCount(), TFileSelectionForm::kMaxDepth);
    EXPECT_TRUE(tall.CutShort);
}

TEST(FilePicker, OkGivesTheFileOnlyCancelGivesNothing) {
    testsupport::TempDir dir;
    Touch(dir / "fields" / "north.src");
    TFileSelectionForm picker(dir.Path().string() + "/", "FILE SELECTION");
    picker.show();  // builds the tree (again at every show)
    picker.TreeView1->setCurrentItem(Top(picker.TreeView1, "fields"));
    // CancelButtonClick is the OK of this page and ends it with Accepted; ExitButtonClick, used
    // further down, is the cancel.
    picker.CancelButtonClick();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.SelectedFile, "") << "OK on a folder gives nothing";

    picker.show();
    // Looked up afresh because each show builds the tree again, so an item found before it must
    // not be used.
    picker.TreeView1->setCurrentItem(Top(picker.TreeView1, "fields")->child(0));
    picker.CancelButtonClick();
    EXPECT_EQ(picker.SelectedFile, dir.Path().string() + "/fields/north.src");
    EXPECT_FALSE(picker.isVisible());

    picker.show();
    // SelectedFile held the path of north.src from the round before. A cancel must not leave that
    // old choice for the caller to read.
    picker.ExitButtonClick();
    EXPECT_EQ(picker.result(), QDialog::Rejected);
    EXPECT_EQ(picker.SelectedFile, "");
}

TEST(FilePicker, KeyTable) {
    testsupport::TempDir dir;
    // The top level reads A, B, x.src. The test starts on B, so a step up and a step down each
    // land on a node of their own, and b1.src gives B something to expand.
    Touch(dir / "A" / "a1.src");
    Touch(dir / "B" / "b1.src");
    Touch(dir / "x.src");
    enum Effect { Ok, Cancel, RunScreen, Exit, Expand, Collapse, Up, Down, Nothing };
    struct Case {
        // Released in this order on one picker. Most cases need one key; leaving the program takes
        // two W in a row from the keypad, and another key between them starts the count again.
        std::vector<std::pair<WORD, TShiftState>> releases;
        Effect effect;
    };
    const Case cases[] = {
        {{{VK_RETURN, 0}}, Ok},        {{{VK_F5, 0}}, Ok},           {{{'E', kKeypad}}, Ok},
        {{{'L', kKeypad}}, Ok},        {{{VK_F11, kKeypad}}, Ok},    {{{VK_ESCAPE, 0}}, Cancel},
        {{{'S', 0}}, Cancel},          {{{'I', kKeypad}}, Cancel},   {{{VK_F10, kKeypad}}, Cancel},
        {{{VK_F6, 0}}, RunScreen},     {{{VK_F6, kKeypad}}, RunScreen}, {{{'D', kKeypad}}, RunScreen},
        {{{'W', kKeypad}, {'W', kKeypad}}, Exit},
        {{{'W', kKeypad}, {'C', kKeypad}, {'W', kKeypad}}, Nothing},
        {{{'W', kKeypad}, {VK_F2, 0}, {'W', kKeypad}}, Nothing},
        {{{VK_F3, 0}}, Expand},        {{{'3', kKeypad}}, Expand},   {{{'B', kKeypad}}, Expand},
        {{{'N', kKeypad}}, Expand},    {{{'J', 0}}, Collapse},       {{{'2', kKeypad}}, Collapse},
        {{{'G', kKeypad}}, Collapse},  {{{'T', kKeypad}}, Collapse},
        {{{VK_F8, 0}}, Up},            {{{'A', kKeypad}}, Up},       {{{'J', kKeypad}}, Up},
        {{{VK_F12, kKeypad}}, Up},     {{{VK_F9, 0}}, Down},         {{{'1', kKeypad}}, Down},
        {{{'O', kKeypad}}, Down},      {{{'Q', kKeypad}}, Down},
        {{{VK_UP, 0}}, Nothing},       {{{VK_DOWN, 0}}, Nothing},    {{{VK_F5, kKeypad}}, Nothing},
        {{{VK_F3, kKeypad}}, Nothing}, {{{'X', kKeypad}}, Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.releases.back().first << " shift " << c.releases.back().second);
        // The count is shared by all pages and outlives a picker. A W left over from one case
        // could make the first W of the next case count as the second.
        ExitKeyPressCount = 0;
        TFileSelectionForm picker(dir.Path().string() + "/", "FILE SELECTION");
        picker.show();
        QTreeWidgetItem* b = Top(picker.TreeView1, "B");
        // B starts expanded only where the key should collapse it. Expand and Collapse thus both
        // have to change something, and for the other keys B must stay collapsed.
        b->setExpanded(c.effect == Collapse);
        picker.TreeView1->setCurrentItem(b);
        // Neither Accepted (1) nor Rejected (0), so the results checked below can only come from
        // the key.
        picker.setResult(-1);
        // The pair is copied, so FormKeyUp can set the key to 0 through its reference while the
        // constant table stays as it is.
        for (auto [key, shift] : c.releases) {
            picker.FormKeyUp(key, shift);
            if (shift) { EXPECT_EQ(key, 0) << "keys with modifiers never reach the tree"; }
        }
        const bool closed = !picker.isVisible();
        EXPECT_EQ(closed, c.effect == Ok || c.effect == Cancel || c.effect == RunScreen || c.effect == Exit);
        if (c.effect == Ok) { EXPECT_EQ(picker.result(), QDialog::Accepted); }
        if (c.effect == Cancel || c.effect == RunScreen || c.effect == Exit) {
            EXPECT_EQ(picker.result(), QDialog::Rejected);
        }
        EXPECT_EQ(picker.ReturnToRunScreen, c.effect == RunScreen);
        EXPECT_EQ(picker.ExitApplication, c.effect == Exit);
        // The selection and the expanded state matter only while the page stays open.
        if (closed) continue;
        const char* expectCurrent = c.effect == Up ? "A" : c.effect == Down ? "x.src" : "B";
        EXPECT_EQ(Current(picker), expectCurrent);
        EXPECT_EQ(b->isExpanded(), c.effect == Expand);
    }
    // Leaves the shared count at zero for the tests that run after this one.
    ExitKeyPressCount = 0;
}

TEST(FilePicker, HeldDownButtonMovesEveryTickAndOnceOnRelease) {
    platform::ManualClock manual;
    TScreenClock clock{manual};
    // Set before the picker exists. The picker lives in the inner block, so it is gone before the
    // clock is taken away and destroyed.
    SetScreenClock(&clock);
    {
        testsupport::TempDir dir;
        for (int i = 0; i < 10; ++i) Touch(dir / std::string("f").append(std::to_string(i)).append(".src"));
        TFileSelectionForm picker(dir.Path().string(), "FILE SELECTION");
        picker.show();
        QApplication::processEvents();
        ASSERT_EQ(picker.TreeView1->topLevelItemCount(), 10) << "the tree is built when the page shows";
        // With no current item the index is -1, which the first check relies on.
        auto row = [&] { return picker.TreeView1->indexOfTopLevelItem(picker.TreeView1->currentItem()); };
        CAVButton* down = picker.DownButton;
        const int cx = down->width() / 2, cy = down->height() / 2;

        testsupport::Press(down, cx, cy);
        testsupport::Release(down, cx, cy);
        EXPECT_EQ(row(), -1) << "nothing moves without a selected node";

        picker.TreeView1->setCurrentItem(picker.TreeView1->topLevelItem(0));
        testsupport::Press(down, cx, cy);
        EXPECT_TRUE(picker.Repeat.Running);
        // The repeat ticks every 200 ms: nothing at 199, row 1 at 200, row 3 after 400 more. The
        // release then adds its own click and gives row 4.
        clock.Advance(std::chrono::milliseconds(199));
        EXPECT_EQ(row(), 0);
        clock.Advance(std::chrono::milliseconds(1));
        EXPECT_EQ(row(), 1);
        clock.Advance(std::chrono::milliseconds(400));
        EXPECT_EQ(row(), 3);
        testsupport::Release(down, cx, cy);
        EXPECT_EQ(row(), 4) << "the release's click adds one";
        EXPECT_FALSE(picker.Repeat.Running);
        // Long enough for five more ticks if the repeat were still running.
        clock.Advance(std::chrono::milliseconds(1000));
        EXPECT_EQ(row(), 4);

        testsupport::Press(down, cx, cy);
        // Released before the first tick, so only the click counts: row 4 becomes row 5.
        testsupport::Release(down, cx, cy);
        EXPECT_EQ(row(), 5) << "a tap moves one";
        picker.done(0);
    }
    SetScreenClock(nullptr);
}
