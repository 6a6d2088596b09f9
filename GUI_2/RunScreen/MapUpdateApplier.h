#pragma once
// Applies map-update messages on the screen thread: boundary vertices,
// coverage lines, run lines and parallel run lines go into the shared work
// state, test lines into the screen's own list (drawn by the test-line
// layer, screen thread only). Kinds not listed are ignored.
#include <memory>
#include <vector>

#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/RunScreen/HandOverQueues.h"

using TTestLineList = std::vector<std::unique_ptr<CUpdatePacket>>;

class CMapUpdateApplier : public IMapUpdateSink {
public:
    CMapUpdateApplier(CWorkCollection& work, TTestLineList& testLines) : work_(work), testLines_(testLines) {}
    void Apply(std::unique_ptr<CUpdatePacket>& packet) override;

private:
    void ApplyBoundary(const CUpdatePacket& p);
    void ApplyCoverage(const CUpdatePacket& p);
    void ApplyRunLine(const CUpdatePacket& p);
    void ApplyParallelLine(const CUpdatePacket& p);
    void ApplyTestLine(std::unique_ptr<CUpdatePacket>& packet);

    CWorkCollection& work_;
    TTestLineList& testLines_;
};
