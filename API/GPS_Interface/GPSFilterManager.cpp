#include "API/GPS_Interface/GPSFilterManager.h"

#include <memory>
#include <mutex>

#include "API/Geometry/Line.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"

namespace {

// Satellites needed for a fix to count once the history has started.
constexpr int32_t kMinimumSatellites = 4;

}  // namespace

int CGPSFilterManager::TurnSpacingForSpeed(double kmh) {
    if (kmh >= 20.0) return 5;
    if (kmh >= 10.0) return 7;
    if (kmh >= 5.0) return 18;
    return 40;
}

int CGPSFilterManager::PointLimitForSpeed(double kmh) {
    if (kmh >= 20.0) return 75;
    if (kmh >= 10.0) return 100;
    if (kmh >= 5.0) return 125;
    return 225;
}

CGPSFilterManager::CGPSFilterManager(CWorkCollection* work, double hdopLimit) : m_Work(work), m_HdopLimit(hdopLimit) {}

CGPSFilterManager::~CGPSFilterManager() {
    std::lock_guard<std::recursive_mutex> lock(m_Points.GetLock());
    for (auto* n = m_Points.GetFirst(); n != nullptr; n = m_Points.GetNext(n)) delete n->data;
    m_Points.Clear();
}

bool CGPSFilterManager::CheckHdopAndSatellites(const CCoordinate& fix) {
    m_Work->SetGpsHdopOk(fix.GetHdop() <= m_HdopLimit);
    const bool enough = fix.GetSatellites() >= kMinimumSatellites;
    m_Work->SetGpsEnoughSatellites(enough);
    return enough;
}

bool CGPSFilterManager::InsertCopy(uint32_t key, const CCoordinate& fix) {
    auto copy = std::make_unique<CCoordinate>(fix);
    if (!m_Work->FixHistory.TryInsert(key, 0, copy.get())) return false;
    copy.release();  // the history owns it now
    return true;
}

bool CGPSFilterManager::AcceptFix(const CCoordinate* fix) {
    if (m_Work == nullptr || fix == nullptr) return false;
    bool accepted = false;
    try {
        const int quality = fix->GetQuality();
        bool pass = false;
        if (quality == 0) {
            m_Work->SetGpsHaveFix(false);
            m_Work->SetGpsDifferential(false);
            CheckHdopAndSatellites(*fix);
        } else {
            m_Work->SetGpsHaveFix(true);
            if (quality >= 2) {
                m_Work->SetGpsDifferential(true);
            } else {
                m_Work->SetGpsDifferential(false);
                m_Work->SetGpsHaveFix(false);
            }
            if (m_Work->FixHistory.GetCount() == 0) {
                // The very first fix starts the history whatever its HDOP
                // and satellites.
                InsertCopy(static_cast<uint32_t>(m_FixNumber), *fix);
                CheckHdopAndSatellites(*fix);
                pass = true;
            } else {
                pass = CheckHdopAndSatellites(*fix);
            }
        }
        if (!pass) {
            m_Work->SetGuiding(false);
            m_Work->SetActiveRunLineId(-1);
            return false;
        }

        // A second insert of the first fix under the same key changes nothing.
        InsertCopy(static_cast<uint32_t>(m_FixNumber), *fix);
        accepted = true;
        // Advanced at once so that a failure below can never make two fixes
        // share a key.
        ++m_FixNumber;
        TrimFixHistory();
        UpdateSmoothedHeading();
        CCoordinate own(*fix);
        UpdateTurnState(own);
        UpdateHeadingChanges();
        return true;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return accepted;
    }
}

void CGPSFilterManager::TrimFixHistory() {
    auto& history = m_Work->FixHistory;
    std::lock_guard<std::recursive_mutex> lock(history.GetLock());
    if (history.GetCount() > kFixHistorySize) delete history.Remove(0, 0, kAvlSmallest);
}

void CGPSFilterManager::UpdateSmoothedHeading() {
    auto& history = m_Work->FixHistory;
    double h[4];  // h[0] newest
    {
        std::lock_guard<std::recursive_mutex> lock(history.GetLock());
        if (history.GetCount() != kFixHistorySize) return;
        auto* node = history.GetLast();
        for (int i = 0; i < 4; ++i, node = history.GetPrevHeld(node)) h[i] = node->data->GetHeading();
    }
    // Unwrapped around the oldest of the four so that 359 and 1 average to 0.
    const double u0 = h[3];
    const double u1 = u0 + SignedHeadingDifference(h[3], h[2]);
    const double u2 = u1 + SignedHeadingDifference(h[2], h[1]);
    const double u3 = u2 + SignedHeadingDifference(h[1], h[0]);
    double mean = (u0 + u1 + u2 + u3) * 0.25;
    if (mean > 360.0) mean -= 360.0;
    if (mean < 0.0) mean += 360.0;
    m_Work->SetSmoothedHeading(mean);
}

void CGPSFilterManager::UpdateTurnState(CCoordinate& fix) {
    auto point = std::make_unique<CPoint>(fix.GetEasting(), fix.GetNorthing());
    if (m_Points.TryInsert(static_cast<uint32_t>(m_PointNumber), 0, point.get())) point.release();
    ++m_PointNumber;

    const double speed = m_Work->GetGroundSpeed();
    const int n = TurnSpacingForSpeed(speed);
    {
        std::lock_guard<std::recursive_mutex> lock(m_Points.GetLock());
        // P0 is the newest point (k = 1); P1, P2 and P3 lie n, 2n and 3n
        // points back, and the test needs 5n points in all.
        if (m_Points.GetCount() >= 5 * n) {
            CPoint p[4];
            int k = 1;
            int found = 0;
            for (auto* node = m_Points.GetLast(); node != nullptr && found < 4;
                 node = m_Points.GetPrevHeld(node), ++k) {
                if (k == 1) p[found++] = *node->data;
                else if (k == found * n) p[found++] = *node->data;
            }
            const double headingA = CLine(p[3], p[2]).GetHeading();
            const double headingB = CLine(p[2], p[1]).GetHeading();
            const double headingC = CLine(p[1], p[0]).GetHeading();
            const double t1 = SignedHeadingDifference(headingA, headingB);
            const double t2 = SignedHeadingDifference(headingB, headingC);
            uint8_t state = 1;
            if (t1 > kTurnThresholdDegrees && t2 > kTurnThresholdDegrees) state = 2;
            else if (t1 < -kTurnThresholdDegrees && t2 < -kTurnThresholdDegrees) state = 0;
            m_Work->SetTurnState(state);
        }
        if (m_Points.GetCount() > PointLimitForSpeed(speed)) delete m_Points.Remove(0, 0, kAvlSmallest);
    }
}

void CGPSFilterManager::UpdateHeadingChanges() {
    auto& history = m_Work->FixHistory;
    double g[kFixHistorySize];  // g[0] newest
    {
        std::lock_guard<std::recursive_mutex> lock(history.GetLock());
        if (history.GetCount() < kFixHistorySize) return;
        const auto* node = history.GetLast();
        const uint32_t newest = node->key1;
        if (newest < kFixHistorySize - 1) return;
        for (int i = 0; i < kFixHistorySize; ++i) {
            const uint32_t id = newest - static_cast<uint32_t>(i);
            // Fixes are numbered one by one: the node before is the next one back, without a search.
            if (i > 0) node = history.GetPrevHeld(node);
            if (node == nullptr || node->key1 != id || node->key2 != 0) node = history.FindNodeHeld(id, 0);
            CCoordinate* c = node != nullptr ? node->data : nullptr;
            if (c == nullptr) return;
            g[i] = c->GetHeading();
        }
    }
    double sum = 0.0;
    double changes[kFixHistorySize - 1];
    for (int i = 1; i < kFixHistorySize; ++i) {
        const double change = SignedHeadingDifference(g[i], g[i - 1]);
        sum += change;
        // Index 4 is the newest change (c1), index 0 the oldest (c5).
        changes[kFixHistorySize - 1 - i] = change;
    }
    // One lock for the five and their mean, not one each.
    m_Work->SetHeadingChanges(changes, sum * 0.2);
}
