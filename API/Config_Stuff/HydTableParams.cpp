#include "API/Config_Stuff/HydTableParams.h"

#include <cmath>
#include <string>

#include "API/Platform/Numbers.h"

namespace {
constexpr CHydTableParams::Points kDefaultDY = {0.0,    0.0263, 0.0592, 0.1069, 0.1623, 0.2541,
                                                0.3805, 0.5483, 0.7508, 0.9069, 1.0};
constexpr double kStep = 0.1;

// The value the table's eight-decimal columns give back. Points that are
// computed (products, even spreads) are kept in this form, so a table
// compares equal to its own saved-and-loaded copy and a setup page that
// recomputes the same table sees no change.
double Stored(double v) {
    if (!std::isfinite(v)) return v;
    return platform::ParseDouble(platform::FormatFixed(v, 8)).value_or(v);
}
}  // namespace

CHydTableParams::CHydTableParams(int32_t rigId) : RigId(rigId) { SetDefaults(); }

void CHydTableParams::SetDefaults() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        DY_ = kDefaultDY;
        for (int i = 0; i < kPoints; ++i) {
            X_[i] = 0.0 + i * ((1000.0 - 0.0) * 0.1);
            Y_[i] = DY_[i];
        }
    }
    SetSteeringMax(20.0);
}

void CHydTableParams::CopyFrom(const CHydTableParams& other) {
    if (&other == this) return;
    Points x = other.GetXs(), y = other.GetYs(), dy = other.GetDYs();
    std::lock_guard<std::mutex> lock(mutex_);
    RigId = other.RigId;
    X_ = x;
    Y_ = y;
    DY_ = dy;
}

bool CHydTableParams::Equals(const CHydTableParams& other) const {
    if (&other == this) return true;
    return RigId == other.RigId && GetXs() == other.GetXs() && GetYs() == other.GetYs() &&
           GetDYs() == other.GetDYs();
}

double CHydTableParams::GetX(int i) const {
    if (i < 0 || i >= kPoints) return 0.0;
    std::lock_guard<std::mutex> lock(mutex_);
    return X_[i];
}

double CHydTableParams::GetY(int i) const {
    if (i < 0 || i >= kPoints) return 0.0;
    std::lock_guard<std::mutex> lock(mutex_);
    return Y_[i];
}

double CHydTableParams::GetDY(int i) const {
    if (i < 0 || i >= kPoints) return 0.0;
    std::lock_guard<std::mutex> lock(mutex_);
    return DY_[i];
}

CHydTableParams::Points CHydTableParams::GetXs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return X_;
}

CHydTableParams::Points CHydTableParams::GetYs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Y_;
}

CHydTableParams::Points CHydTableParams::GetDYs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return DY_;
}

double CHydTableParams::GetMinValve() const { return GetX(0); }
double CHydTableParams::GetMaxValve() const { return GetX(kPoints - 1); }
double CHydTableParams::GetSteeringMax() const { return GetY(kPoints - 1); }

bool CHydTableParams::SetMinValve(double x) {
    std::lock_guard<std::mutex> lock(mutex_);
    const double top = X_[kPoints - 1];
    // The points must stay in ascending order or the valve look-ups go wrong.
    if (!std::isfinite(x) || !(x < top)) return false;
    const double step = (top - x) * 0.1;
    for (int i = 0; i < kPoints - 1; ++i) X_[i] = Stored(x + i * step);
    return true;
}

bool CHydTableParams::SetMaxValve(double x) {
    std::lock_guard<std::mutex> lock(mutex_);
    const double bottom = X_[0];
    if (!std::isfinite(x) || !(x > bottom)) return false;
    const double step = (x - bottom) * 0.1;
    for (int i = 1; i < kPoints; ++i) X_[i] = Stored(bottom + i * step);
    return true;
}

bool CHydTableParams::SetSteeringMax(double max) {
    if (!(max > 0.0 && max < 45.0)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < kPoints; ++i) Y_[i] = Stored(max * DY_[i]);
    return true;
}

double CHydTableParams::YAtXLocked(double x) const {
    if (x < X_[0]) return 0.0;
    if (x == X_[0]) return Y_[0];
    if (x < X_[kPoints - 1]) {
        int i = 1;
        while (i < kPoints - 1 && !(x <= X_[i])) ++i;
        const double dx = X_[i] - X_[i - 1];
        const double slope = dx == 0.0 ? 0.0 : (Y_[i] - Y_[i - 1]) / dx;
        return Y_[i] - slope * X_[i] + slope * x;
    }
    return Y_[kPoints - 1];
}

double CHydTableParams::GetYAtX(double x) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return YAtXLocked(x);
}

double CHydTableParams::GetXForY(double y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (y <= Y_[0]) return X_[0];
    if (y >= Y_[kPoints - 1]) return X_[kPoints - 1];
    int i = 1;
    while (i < kPoints && !(y <= Y_[i])) ++i;
    if (i >= kPoints) return X_[0];  // y is not a number
    const double from = X_[i - 1];
    const double to = X_[i];
    const double span = to - from;
    if (!std::isfinite(from) || !std::isfinite(span)) return from;
    // Nothing to walk: a segment of no width ends on its point, one that
    // runs backwards (damaged) answers one step below its start.
    if (span == 0.0) return to;
    if (span < 0.0) return from - kStep;
    // Walk by whole steps from the segment's start; the count is fixed
    // beforehand so a damaged table can never keep the loop going.
    double step = kStep;
    double steps = std::ceil(span / step);
    if (steps > static_cast<double>(kMaxStepsPerSegment)) {
        steps = static_cast<double>(kMaxStepsPerSegment);
        step = span / steps;
    }
    // One step more than the span needs, in case rounding leaves step n
    // just short of the point.
    const int64_t n = static_cast<int64_t>(steps) + 1;
    double x = from;
    for (int64_t k = 0; k <= n; ++k) {
        x = from + static_cast<double>(k) * step;
        if (!(x < to)) break;
        if (!(YAtXLocked(x) < y)) break;
    }
    if (x == to) return x;
    return x - step;
}

namespace {
// A table point's column name ("X0", "DY7"). Appended rather than built
// with operator+: GCC 12 at -O3 warns falsely on a literal + to_string.
std::string PointColumn(const char* prefix, int i) {
    std::string name(prefix);
    name += std::to_string(i);
    return name;
}
}  // namespace

void CHydTableParams::DescribeColumns(DBColumns& c) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shadowX_ = X_;
        shadowY_ = Y_;
        shadowDY_ = DY_;
    }
    c.Key("RigId", RigId);
    for (int i = 0; i < kPoints; ++i) c.Float(PointColumn("X", i).c_str(), shadowX_[i]);
    for (int i = 0; i < kPoints; ++i) c.Float(PointColumn("Y", i).c_str(), shadowY_[i]);
    for (int i = 0; i < kPoints; ++i) c.Float(PointColumn("DY", i).c_str(), shadowDY_[i]);
}

int CHydTableParams::ReadRow(const DBRow& row) {
    const uint8_t before = RowLoaded;
    RowLoaded = 0;
    int result = CDBObjectBase::ReadRow(row);
    if (RowLoaded) {
        std::lock_guard<std::mutex> lock(mutex_);
        X_ = shadowX_;
        Y_ = shadowY_;
        DY_ = shadowDY_;
    }
    RowLoaded = static_cast<uint8_t>(RowLoaded | before);
    return result;
}
