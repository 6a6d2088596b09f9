/*
 * Builds the numbered set of parallel lines, writes it to the job file and the job's record tree,
 * and shows just a window of them around the machine. CreateParallelLines and FollowRigSpacing
 * both work out a complete set first and then hand it to ReplaceSet, so a refusal changes nothing
 * stored. ProcessFix runs the per-fix work: it brings the set into step with the rig and then
 * moves the window through UpdateNearLines. The spacing and side that LoadSettings reads must be
 * fresh before a set is made or compared, and nearLine_ must match the window last posted, with -1
 * for none.
 */
#include "API/Kernel/PRunLineManager.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/GuidanceGeometry.h"
#include "API/Kernel/UpdateManager.h"
#include "API/Platform/Numbers.h"

namespace {
constexpr uint32_t kStatusShown = 0;
constexpr uint32_t kStatusHidden = 2;
// Not a record status like the two above: Tell passes it to SendFeedback.
constexpr uint32_t kStatusChannel = 3;
}  // namespace

CPRunLineManager::CPRunLineManager(const CKernelContext& context) : context_(context)
{
    LoadSettings();
}

void CPRunLineManager::RigSpacing(const CRigParams* rig, double& spacing, uint8_t& direction)
{
    spacing = rig != nullptr ? rig->SectionParams.GetTotalWidth() - rig->LayoutParams.Overlap : 0.0;
    direction = rig != nullptr ? rig->LayoutParams.Direction.load() : 0;
}

void CPRunLineManager::LoadSettings()
{
    const CRigParams* rig = context_.Rig();
    implementWidth_ = rig != nullptr ? rig->SectionParams.GetTotalWidth() : 0.0;
    overlap_ = rig != nullptr ? rig->LayoutParams.Overlap : 0.0;
    RigSpacing(rig, spacing_, direction_);
}

bool CPRunLineManager::ReadSetFrame(CJobCollection& job, SSetFrame& out)
{
    auto& tree = job.ParRunLineRecords;
    SSetFrame set;
    {
        // Coordinates and numbers are copied out under the lock, so the geometry below needs no
        // record pointer.
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        const auto* f = tree.GetFirst();
        const auto* l = tree.GetLast();
        if (f == nullptr || l == nullptr || f->data == nullptr || l->data == nullptr) return false;
        set.First = CLine(f->data->LEasting, f->data->LNorthing, f->data->REasting, f->data->RNorthing);
        set.Last = CLine(l->data->LEasting, l->data->LNorthing, l->data->REasting, l->data->RNorthing);
        // The keys are unsigned: 3000000000 would turn negative in an int, so it is capped at
        // 2147483647.
        set.FirstNumber = static_cast<int>(std::min<uint32_t>(f->key1, INT32_MAX));
        set.LastNumber = static_cast<int>(std::min<uint32_t>(l->key1, INT32_MAX));
    }
    set.Spacing = ParallelSetSpacing(set.First, set.Last, set.FirstNumber, set.LastNumber);
    // The higher numbers lie right of line 1 (as driven from A to B) for
    // side 0, left of it for side 1.
    set.Direction = SignedDistanceToLine(set.Last.Start, set.First.Start, set.First.End) > 0.0 ? 1 : 0;
    // Written on success alone; after a false return the caller's frame is as it was.
    out = set;
    return true;
}

int CPRunLineManager::SSetFrame::NumberAt(const CPoint& p) const
{
    return ParallelLineNumberAt(p, First, Last, FirstNumber, Spacing, Direction);
}

bool CPRunLineManager::SSetFrame::IsMadeWith(double spacing, uint8_t direction) const
{
    // The set's spacing is worked back from stored coordinates, so it is compared by IsSameSpacing
    // and not bit for bit; the side must match exactly.
    return direction == Direction && IsSameSpacing(Spacing, spacing);
}

std::string CPRunLineManager::RemadeText(double spacing, uint8_t direction, bool usUnits)
{
    const double shown = usUnits ? ConvertUnits(spacing, eut_METRE, eut_FOOT) : spacing;
    return "PARALLEL LINES REMADE: " + platform::FormatFixed(shown, 2) + (usUnits ? " FT" : " M") +
           " APART, NEXT RUNLINE " + (direction != 0 ? "RIGHT" : "LEFT");
}

void CPRunLineManager::Tell(const std::string& text)
{
    SendFeedback(kStatusChannel, text);
    SendDriverNotice(text);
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
        Tell(kShortABText);
        return false;
    case eParallelSetRefusal::NarrowSpacing:
        Tell(kNarrowSpacingText);
        return false;
    case eParallelSetRefusal::None:
        break;
    }

    ReplaceSet(set);
    return true;
}

void CPRunLineManager::ReplaceSet(const std::vector<CLine>& set)
{
    // Every record first, so the job file gets the whole set in one request:
    // it holds the old set or the new one, never none.
    std::vector<std::unique_ptr<CParRunLineData>> records;
    records.reserve(set.size());
    for (const CLine& line : set) {
        // The size is read before the record is added, so the ids run 1, 2, 3 in the order of the
        // set.
        auto record = std::make_unique<CParRunLineData>(static_cast<uint32_t>(records.size() + 1));
        record->JobId = 1;
        record->LEasting = line.Start.x;
        record->LNorthing = line.Start.y;
        record->REasting = line.End.x;
        record->RNorthing = line.End.y;
        record->StatusField = kStatusHidden;  // stored so; the shown window is memory only
        record->LineSet = 1;
        records.push_back(std::move(record));
    }
    if (context_.JobStore != nullptr) {
        // The rows merely point at the records, which stay owned by the unique_ptrs until the tree
        // takes them below. Without a job store the set lives in memory alone.
        std::vector<const CJobPersistObject*> rows(records.size());
        std::transform(records.begin(), records.end(), rows.begin(), [](const auto& r) { return r.get(); });
        context_.JobStore->ReplaceAll(CParRunLineData(), rows);
    }
    context_.Work->ClearLineTree(context_.Work->ParallelRunLines);
    context_.Job->ClearParallelRunLines();

    lineCount_ = 0;
    for (auto& record : records) {
        // Copied before release() below, after which the unique_ptr is null and can't be read for
        // PostLine.
        const CPoint start(record->LEasting, record->LNorthing);
        const CPoint end(record->REasting, record->RNorthing);
        const uint32_t id = record->Id;
        // The tree owns a record once the insert succeeds, and release() must come after that. A
        // refused record is still freed by its unique_ptr and is neither posted nor counted.
        if (!context_.Job->ParRunLineRecords.TryInsert(id, 0, record.get())) continue;  // emptied above
        record.release();
        PostLine(euo_INSERT, static_cast<int>(id), start, end, true);
        ++lineCount_;
    }
    for (int k = kParallelBaseNumber - kNearHalfWindow; k <= kParallelBaseNumber + kNearHalfWindow; ++k)
        SetLineHidden(k, false);
    // What is shown now: the window moves from there to the machine, even
    // when the machine's line has the number it had in the old set.
    nearLine_ = kParallelBaseNumber;
    UpdateNearLines();
}

// True when there is no set or the set matches the rig, remade if need be; false when the set in
// place does not fit the rig's spacing and side.
bool CPRunLineManager::FollowRigSpacing()
{
    LoadSettings();
    // Tells ProcessFix that this spacing and side were already handled in the present pass.
    followedSpacing_ = spacing_;
    followedDirection_ = direction_;
    SSetFrame frame;
    if (!ReadSetFrame(*context_.Job, frame)) return true;
    if (frame.IsMadeWith(spacing_, direction_)) {
        // A later refusal is a new stop: said again.
        refusedSpacing_ = refusedSetSpacing_ = -1.0;
        return true;
    }
    // Both values repeat exactly while rig and set are unchanged, so the driver hears of a refusal
    // once and not at each fix.
    if (spacing_ == refusedSpacing_ && frame.Spacing == refusedSetSpacing_) return false;

    CLine base;
    {
        auto& tree = context_.Job->ParRunLineRecords;
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        const CParRunLineData* r = tree.Find(static_cast<uint32_t>(kParallelBaseNumber), 0);
        if (r == nullptr) return false;
        // Copied because ReplaceSet clears the tree this record lives in.
        base = CLine(r->LEasting, r->LNorthing, r->REasting, r->RNorthing);
    }
    std::vector<CLine> set;
    if (MakeParallelLinesAround(base, spacing_, direction_, set) != eParallelSetRefusal::None) {
        refusedSpacing_ = spacing_;
        refusedSetSpacing_ = frame.Spacing;
        Tell(kNarrowSpacingText);
        return false;
    }
    refusedSpacing_ = refusedSetSpacing_ = -1.0;
    ReplaceSet(set);
    const CConfigGlobals* globals = context_.GetGlobals();
    Tell(RemadeText(spacing_, direction_, globals != nullptr && globals->DisplayUnits.load() != 0));
    return true;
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
        // The result can be dropped: FindNearLine tests the match again and shows no lines for a
        // set that does not fit.
        if (spacing_ != followedSpacing_ || direction_ != followedDirection_) FollowRigSpacing();
        // Spent after one pass, so if guidance does not follow the rig before the next fix, the
        // check is made here.
        followedSpacing_ = -1.0;
        UpdateNearLines();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

int CPRunLineManager::FindNearLine()
{
    SSetFrame frame;
    // A set the rig's spacing could not be made at guides nothing: none shown.
    if (!ReadSetFrame(*context_.Job, frame) || !frame.IsMadeWith(spacing_, direction_)) return -1;
    const int k = frame.NumberAt(context_.Work->GetMachinePosition().Antenna);
    // The number comes from geometry and may lie past the ends of the set, hence the lookup. The
    // test for k < 1 comes first because a negative number would become a huge unsigned key.
    if (k < 1 || context_.Job->ParRunLineRecords.Find(static_cast<uint32_t>(k), 0) == nullptr) return -1;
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
    // Posted after this method's lock is released, from the copied points.
    PostLine(euo_UPDATE, number, start, end, hidden);
}
