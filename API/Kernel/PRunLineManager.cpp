#include "API/Kernel/PRunLineManager.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/GuidanceGeometry.h"
#include "API/Kernel/UpdateManager.h"

namespace {
constexpr uint32_t kStatusShown = 0;
constexpr uint32_t kStatusHidden = 2;
constexpr uint32_t kStatusChannel = 3;
}  // namespace

CPRunLineManager::CPRunLineManager(const CKernelContext& context) : context_(context)
{
    LoadSettings();
}

void CPRunLineManager::LoadSettings()
{
    const CRigParams* rig = context_.Rig();
    if (rig == nullptr) {
        implementWidth_ = 0.0;
        overlap_ = 0.0;
        direction_ = 0;
    } else {
        implementWidth_ = rig->SectionParams.GetTotalWidth();
        overlap_ = rig->LayoutParams.Overlap;
        direction_ = rig->LayoutParams.Direction.load();
    }
    spacing_ = implementWidth_ - overlap_;
}

bool CPRunLineManager::CreateParallelLines(const CPoint& a, const CPoint& b)
{
    LoadSettings();
    const CRigParams* rig = context_.Rig();
    const double addOn = rig != nullptr ? rig->PRunlineAddOn.load() : kDefaultAddOn;

    // Made first, so that a refused pair leaves the previous set in place.
    std::vector<CLine> set;
    switch (MakeParallelLineSet(a, b, addOn, spacing_, direction_, set)) {
    case eParallelSetRefusal::ShortAB:
        SendFeedback(kStatusChannel, kShortABText);
        return false;
    case eParallelSetRefusal::NarrowSpacing:
        SendFeedback(kStatusChannel, kNarrowSpacingText);
        return false;
    case eParallelSetRefusal::None:
        break;
    }

    ReplaceSet(set);
    return true;
}

void CPRunLineManager::ReplaceSet(const std::vector<CLine>& set)
{
    CParRunLineData table;
    if (context_.JobStore != nullptr) context_.JobStore->DeleteAll(&table);
    context_.Work->ClearLineTree(context_.Work->ParallelRunLines);
    context_.Job->ClearParallelRunLines();

    lineCount_ = 0;
    for (const CLine& line : set) AddParallelLine(line.Start, line.End, true);
    for (int k = kParallelBaseNumber - kNearHalfWindow; k <= kParallelBaseNumber + kNearHalfWindow; ++k)
        SetLineHidden(k, false);
    // What is shown now: the window moves from there to the machine, even
    // when the machine's line has the number it had in the old set.
    nearLine_ = kParallelBaseNumber;
    UpdateNearLines();
}

bool CPRunLineManager::FollowRigSpacing()
{
    LoadSettings();
    followedSpacing_ = spacing_;
    followedDirection_ = direction_;
    auto& tree = context_.Job->ParRunLineRecords;
    CLine first, last;
    int firstNumber = 0, lastNumber = 0;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        const auto* f = tree.GetFirst();
        const auto* l = tree.GetLast();
        if (f == nullptr || l == nullptr || f->data == nullptr || l->data == nullptr) return true;
        first = CLine(f->data->LEasting, f->data->LNorthing, f->data->REasting, f->data->RNorthing);
        last = CLine(l->data->LEasting, l->data->LNorthing, l->data->REasting, l->data->RNorthing);
        firstNumber = static_cast<int>(std::min<uint32_t>(f->key1, INT32_MAX));
        lastNumber = static_cast<int>(std::min<uint32_t>(l->key1, INT32_MAX));
    }
    const double setSpacing = ParallelSetSpacing(first, last, firstNumber, lastNumber);
    // The side of the higher numbers, as the guidance counts them.
    const double side = SignedDistanceToLine(last.Start, first.Start, first.End);
    const bool sameSide = direction_ == 0 ? side < 0.0 : side > 0.0;
    if (sameSide && IsSameSpacing(setSpacing, spacing_)) return true;
    if (spacing_ == refusedSpacing_ && setSpacing == refusedSetSpacing_) return false;

    CLine base;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        const CParRunLineData* r = tree.Find(static_cast<uint32_t>(kParallelBaseNumber), 0);
        if (r == nullptr) return false;
        base = CLine(r->LEasting, r->LNorthing, r->REasting, r->RNorthing);
    }
    std::vector<CLine> set;
    if (MakeParallelLinesAround(base, spacing_, direction_, set) != eParallelSetRefusal::None) {
        refusedSpacing_ = spacing_;
        refusedSetSpacing_ = setSpacing;
        SendFeedback(kStatusChannel, kNarrowSpacingText);
        return false;
    }
    refusedSpacing_ = refusedSetSpacing_ = -1.0;
    ReplaceSet(set);
    return true;
}

void CPRunLineManager::AddParallelLine(const CPoint& start, const CPoint& end, bool hidden)
{
    const int id = lineCount_ + 1;
    auto* record = new CParRunLineData(static_cast<uint32_t>(id));
    record->JobId = 1;
    record->LEasting = start.x;
    record->LNorthing = start.y;
    record->REasting = end.x;
    record->RNorthing = end.y;
    record->StatusField = hidden ? kStatusHidden : kStatusShown;
    record->LineSet = 1;
    if (!context_.Job->ParRunLineRecords.TryInsert(record->Id, 0, record)) {
        delete record;  // the tree was emptied just before: cannot happen
        return;
    }
    context_.SaveRecord(*record);
    PostLine(euo_INSERT, id, start, end, hidden);
    ++lineCount_;
}

void CPRunLineManager::PostLine(uint8_t operation, int number, const CPoint& start, const CPoint& end, bool hidden)
{
    CUpdatePacket packet(number, euc_PAR_RUN_LINE);
    packet.Operation = operation;
    packet.Point1 = start;
    packet.Point2 = end;
    packet.Tag = 1;
    packet.SectionMask = 0;
    packet.Status = hidden ? kUpdateStatusGap : 0;
    packet.Colour = kLineColour;
    context_.PostUpdate(packet);
}

void CPRunLineManager::ProcessFix()
{
    try {
        if (context_.Work->FixHistory.GetCount() < 1) return;
        // Guidance has just made the set follow this rig in this pass.
        LoadSettings();
        if (spacing_ != followedSpacing_ || direction_ != followedDirection_) FollowRigSpacing();
        followedSpacing_ = -1.0;
        UpdateNearLines();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

int CPRunLineManager::FindNearLine()
{
    auto& tree = context_.Job->ParRunLineRecords;
    CLine first, last;
    int firstNumber = 0;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        const auto* f = tree.GetFirst();
        const auto* l = tree.GetLast();
        if (f == nullptr || l == nullptr || f->data == nullptr || l->data == nullptr) return -1;
        first = CLine(f->data->LEasting, f->data->LNorthing, f->data->REasting, f->data->RNorthing);
        last = CLine(l->data->LEasting, l->data->LNorthing, l->data->REasting, l->data->RNorthing);
        firstNumber = static_cast<int>(f->key1);
    }
    const CPoint antenna = context_.Work->GetMachinePosition().Antenna;
    const int k = ParallelLineNumberAt(antenna, first, last, firstNumber, spacing_, direction_);
    if (k < 1 || tree.Find(static_cast<uint32_t>(k), 0) == nullptr) return -1;
    return k;
}

void CPRunLineManager::UpdateNearLines()
{
    const int k = FindNearLine();
    if (k == nearLine_) return;
    auto inWindow = [](int i, int centre) { return centre != -1 && i >= centre - kNearHalfWindow && i <= centre + kNearHalfWindow; };
    if (nearLine_ != -1) {
        for (int i = nearLine_ - kNearHalfWindow; i <= nearLine_ + kNearHalfWindow; ++i)
            if (!inWindow(i, k)) SetLineHidden(i, true);
    }
    if (k != -1) {
        for (int i = k - kNearHalfWindow; i <= k + kNearHalfWindow; ++i) SetLineHidden(i, false);
    }
    nearLine_ = k;
}

void CPRunLineManager::SetLineHidden(int number, bool hidden)
{
    if (number < 1) return;
    auto& tree = context_.Job->ParRunLineRecords;
    CPoint start, end;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        CParRunLineData* record = tree.Find(static_cast<uint32_t>(number), 0);
        if (record == nullptr) return;
        // Memory only: the stored set keeps the status it was saved with.
        record->StatusField = hidden ? kStatusHidden : kStatusShown;
        start.Set(record->LEasting, record->LNorthing);
        end.Set(record->REasting, record->RNorthing);
    }
    PostLine(euo_UPDATE, number, start, end, hidden);
}
