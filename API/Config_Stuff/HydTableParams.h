#pragma once
// Steering valve response of one rig (table "HydTable", keyed by the rig's
// id): an 11-point table from valve actuation X to steering rate Y, and the
// normalised curve DY (0 at point 0, 1 at point 10) from which Y is rebuilt
// when the largest steering rate changes.
//
// Computed points (the default rates, SetSteeringMax, SetMinValve,
// SetMaxValve) are kept at the eight decimals the table stores, so a table
// equals its own saved-and-loaded copy.
//
// The kernel's steering code looks values up and tunes the table while the
// screens show it, so the points sit behind a lock and are reached through
// the accessors.
#include <array>
#include <cstdint>
#include <mutex>

#include "API/Config_Stuff/DBObjectBase.h"

class CHydTableParams : public CDBObjectBase {
public:
    static constexpr int kPoints = 11;
    using Points = std::array<double, kPoints>;

    explicit CHydTableParams(int32_t rigId);
    CHydTableParams(const CHydTableParams&) = delete;
    CHydTableParams& operator=(const CHydTableParams&) = delete;

    int32_t RigId;

    // X 0, 100, ..., 1000; DY the default curve; Y = 20 x DY.
    void SetDefaults();
    void CopyFrom(const CHydTableParams& other);
    bool Equals(const CHydTableParams& other) const;
    bool Differs(const CHydTableParams& other) const { return !Equals(other); }

    // Point i (0..10), else 0.
    double GetX(int i) const;
    double GetY(int i) const;
    double GetDY(int i) const;
    Points GetXs() const;
    Points GetYs() const;
    Points GetDYs() const;

    double GetMinValve() const;
    // Spreads X evenly from x to the top point. A value that is not below
    // the top point (or not a number) would leave X out of order and is
    // refused: false, table unchanged.
    bool SetMinValve(double x);
    double GetMaxValve() const;
    // Spreads X evenly from the bottom point to x; refused (false) unless
    // x is above the bottom point.
    bool SetMaxValve(double x);
    double GetSteeringMax() const;
    // Y = max x DY, only for 0 < max < 45; false and unchanged otherwise.
    bool SetSteeringMax(double max);

    // Steering rate for valve value x (straight lines between the points).
    double GetYAtX(double x) const;
    // Valve value for steering rate y, found by stepping 0.1 along the
    // segment: the last step whose rate is still below y.
    double GetXForY(double y) const;

    // Most steps one look-up takes on one segment; a wider (damaged) segment
    // is walked in this many wider steps instead.
    static constexpr int64_t kMaxStepsPerSegment = 100000;

    void SetTableName() override { TableName = "HydTable"; }
    void DescribeColumns(DBColumns& c) override;
    int ReadRow(const DBRow& row) override;

private:
    double YAtXLocked(double x) const;

    mutable std::mutex mutex_;
    Points X_{}, Y_{}, DY_{};
    // Plain copies the column table binds (see DescribeColumns / ReadRow).
    Points shadowX_{}, shadowY_{}, shadowDY_{};
};
