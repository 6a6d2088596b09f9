#pragma once
// The motion of one point of the machine (the antenna, the boom centre)
// read from the distance it travelled: the direction of travel at its
// present place, its present turn and the metres behind it.
//
//   CMotionTrack boom;
//   boom.Feed(position.BoomCentre);        // once a fix
//   const SPathMotion m = boom.Motion();   // tangent, turn, travel
//
// The path over the last 12 m of travel (and at least the last four places,
// however far apart the fixes are) is fitted by least squares in the frame
// of its chord three ways: one steady turn (a parabola), a turn changing
// evenly (a cubic: a spiral) and a steady turn that steps at one of the
// places (an entry, exit or S-curve's flip: the parabola and a hinge). A
// change is taken where its fit leaves clearly less scatter than the
// steady one, judged against the places' own scatter (shared along 2 m of
// travel, never below 5 mm, with the places each fit spent on itself), and
// tangent and turn are taken at the present end of the fit taken. A step
// may fall between places; after it the turn may still be settling (a
// boom on its tow rope turns over some metres), read with an even change
// past the step where that stands out, and the window reaches back over
// the step for a few metres after it leaves the 12 m. Where
// the last 12 m show one steady turn or none, the last 24 m are read the
// same way, and a spiral or gentle steady turn they show counts if it
// agrees with the shorter reading: at 1-2 Hz a curve of 1-2 km stands out
// only over the longer stretch, and a spiral's growth only over 24 m (the
// steady turn read over 12 m is the spiral's 6 m back). A spiral agrees
// where it leaves the shorter window's places within their scatter and
// turns as their steady fit does at their middle; so does a turn that steps
// and changes evenly past the step (a spiral out of a straight) where the
// longer window's places lie within a millimetre of it, read with that
// scatter. A spiral is read only where a step does not fit the places
// better. Where fixes lie so far apart that the last 12 m hold only four
// places (no change fit), a step the last 24 m show is taken, placed
// anywhere between two places (an entry or flip at 1 Hz).
// The turn reads as straight (0) where it is within its uncertainty (more
// where few places leave that itself poorly known), gentler than a 5,700 m
// radius, over the first 12 m of a track, and where the window holds a
// turn tighter than a field's curves (a 22 m radius): a headland turn ends
// within the look-ahead, and following it on into the next pass would lay
// the line over the pass beside. Kernel thread only.
#include <cstddef>
#include <iterator>
#include <vector>

#include "API/Geometry/MachinePosition.h"
#include "API/Geometry/Point.h"

class CMotionTrack {
public:
    // A track without the fit keeps its places for HeadingOver alone.
    explicit CMotionTrack(bool fits = true) : fits_(fits) {}

    // The point's place at this fix; only travel adds to the track.
    void Feed(const CPoint& place);
    void Reset();
    const SPathMotion& Motion() const { return motion_; }

    // The heading to `present` from the newest place of the track more
    // than `metres` from it; false while the track holds none that far.
    bool HeadingOver(const CPoint& present, double metres, double& heading) const;
    // The place the motion was read at (the newest kept: a place closer
    // to it than a sample step adds none); false while the track is empty.
    bool NewestPlace(CPoint& place) const;
    // Fits the places held now: a track made without the fit reads its
    // motion only when asked, and keeps that reading until asked again.
    void Fit();

private:
    struct SSample {
        CPoint Place;
        double Distance;  // travelled since the track started, metres
    };
    // The places, oldest first, in one block: the fits read every place of
    // the window each fix, and a deque's indexing cost more than the sums.
    // Places leave at the front; the block is compacted once half of it
    // lies before the oldest kept.
    class CSamples {
    public:
        using const_iterator = const SSample*;
        using const_reverse_iterator = std::reverse_iterator<const SSample*>;
        size_t size() const { return block_.size() - head_; }
        bool empty() const { return size() == 0; }
        const SSample& operator[](size_t i) const { return block_[head_ + i]; }
        const SSample& front() const { return block_[head_]; }
        const SSample& back() const { return block_.back(); }
        const_iterator begin() const { return block_.data() + head_; }
        const_iterator end() const { return block_.data() + block_.size(); }
        const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
        const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
        void clear() {
            block_.clear();
            head_ = 0;
        }
        void pop_front() { ++head_; }
        // Drops the places before `keep` (an iterator of this track's).
        void erase_before(const_iterator keep) { head_ += static_cast<size_t>(keep - begin()); }
        void push_back(const SSample& s) {
            if (head_ > 0 && head_ >= block_.size() / 2) {
                block_.erase(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(head_));
                head_ = 0;
            }
            block_.push_back(s);
        }

    private:
        std::vector<SSample> block_;
        size_t head_ = 0;
    };
    // What the places from `from` on, about `spacing` metres apart at
    // least, tell of the turn at the present place.
    struct SReading {
        bool Known = false;
        bool Turns = false;  // the turn stands out from its uncertainty
        bool Steady = false, Spiral = false;  // the fit read: one steady turn, or one changing evenly
        bool Step = false;                    // ... or one that steps
        bool Clean = false;  // a step and an even change past it, the places within kCleanScatter of it
        size_t From = 0;     // the oldest place read, the chord's start
        double Slope = 0.0;  // of the fit against the chord at the present place
        double Curvature = 0.0, Uncertainty = 0.0, Significance = 0.0;
        double StepDistance = 0.0;  // of a step read, along the track
        double Scatter = 0.0;       // of the places about the fit taken (a variance, m^2)
        // Where asked (`recent`) and the fit is a spiral or clean: the
        // places of the last `recent` metres, their mean square off it, and
        // its turn at their middle.
        double RecentSquare = 0.0, RecentCurvature = 0.0;
    };
    void Estimate();
    // `changes`: also try the turn changing evenly or stepping (not worth
    // their cost where only the tangent is wanted); `between`: the step
    // anywhere between two places, not only at one (where they lie far
    // apart).
    SReading Read(size_t from, double spacing, bool changes = true, bool between = false, double recent = 0.0);
    // The first place of the last `metres` of travel (at least the fewest
    // places).
    size_t WindowStart(double metres) const;
    // True when some stretch of the places from `from` on turns tighter
    // than a field's curves.
    bool HoldsTightTurn(size_t from) const;

    bool fits_;
    CSamples samples_;
    SPathMotion motion_;
    // Where the last step read lies along the track.
    bool changeKnown_ = false;
    double change_ = 0.0;
    // The fit's scratch: each place along the chord and across it.
    std::vector<double> along_, across_;
};
