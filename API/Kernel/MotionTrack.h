#pragma once
// The motion of one point of the machine (the antenna, the boom centre)
// read from the distance it travelled: the direction of travel at its
// present place, its present turn and the metres behind it.
//
//   CMotionTrack boom;
//   boom.Feed(position.BoomCentre);        // once a fix
//   const SPathMotion m = boom.Motion();   // tangent, turn, travel
//
// The track keeps a place every 25 cm of travel over the last 24 m and
// picks which of them are read: the last 12 m (at least the last four
// places, however far apart the fixes are); the 12 m reaching back over a
// step for a few metres after it leaves them, while a boom on its tow rope
// settles on the new turn; and the last 24 m where the 12 m show one
// steady turn or none (a gentle curve or a long spiral stands out only
// there). What places tell, and which reading counts, is in
// MotionReadings.h. The turn reads as straight (0) over the first 12 m of
// a track and where the window holds a turn tighter than a field's curves
// (a headland turn ends within the look-ahead, and following it on into
// the next pass would lay the line over the pass beside); then only the
// steady fit is read, for the tangent. A step longer than a jump whose far
// end lies on the turn read is a gap in the fixes: the track carries on
// over it. Kernel thread only.
#include <array>
#include <cstddef>
#include <iterator>
#include <vector>

#include "API/Geometry/MachinePosition.h"
#include "API/Geometry/Point.h"
#include "API/Kernel/MotionReadings.h"

class CMotionTrack {
public:
    // Metres of travel whose places tell the present turn, and the fewest
    // places read however far apart the fixes are (a fix every 7 m at 1 Hz
    // and 25 km/h).
    static constexpr double kWindow = 12.0;
    static constexpr size_t kMinSamples = 4;
    // Metres of the longer window also read where the last kWindow show one
    // steady turn or none (MotionTrack.cpp says why).
    static constexpr double kLongWindow = 24.0;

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
    // True over the long window's metres past a gap in the fixes the track
    // carried on over (see Feed).
    bool Bridged() const;
    // True once the track spans the full window a turn is read over.
    bool ReadsTurns() const;
    // True while the window a turn is read over (and the chords the
    // headland-turn test compares before it) holds a turn tighter than a
    // field's curves: a headland turn.
    bool HoldsHeadlandTurn() const;
    // Fits the places held now: a track made without the fit reads its
    // motion only when asked, and keeps that reading until asked again.
    void Fit();
    // The motion read over the newest places alone, where they lie on one
    // steady turn and the places just before them on another: the turn
    // changed between them (an exit, a flip), and the newest places show
    // the new turn fixes before a fit over the window does. Known false
    // where the last 8 m hold no such change, or the places scatter as a
    // receiver's do.
    SPathMotion ReadSinceChange() const;
    // True where the newest place lies on the turn `read` at `place` (an
    // earlier place of the track), within the closeness ReadSinceChange
    // asks: no change has come since.
    bool StaysOnTurn(const SPathMotion& read, const CPoint& place) const;
    // The scatter of the places about the fit read over the window (a
    // steady turn, or a step or spiral where they show one: a clean
    // curve's exit is no scatter), a variance per place, m^2, the floor's
    // at least; read at this place and kept with the last readings: the
    // third lowest of them. Apart from the fit's motion and its scatter,
    // which a fit over correlated places inflates for its uncertainty; a
    // window holding a headland turn reads none. 0 while no reading left a place free. Each call
    // adds a reading: once a new place.
    double ReceiverScatter();
    // The same readings each taken over the share of it the third lowest
    // of nine over its free places reads (a chi-square's 30th percentile):
    // the scatter a place itself carries, where ReceiverScatter reads less
    // at 1-2 Hz (a third of it over three free places). As last read by
    // ReceiverScatter.
    double PlaceScatter() const;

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
    void Estimate();
    // What the places from `from` on, about `spacing` metres apart at
    // least, tell of the turn at the present place (motion::ReadPlaces).
    motion::SReading Read(size_t from, double spacing, bool changes = true, bool between = false, double recent = 0.0);
    // The first place of the last `metres` of travel (at least the fewest
    // places).
    size_t WindowStart(double metres) const;
    // True when some stretch of the places from `from` on turns tighter
    // than a field's curves.
    bool HoldsTightTurn(size_t from) const;
    // True when `place`, `step` metres from the newest place, lies on the
    // turn read there: a gap in the fixes, not a jump.
    bool BridgesGap(const CPoint& place, double step);

    bool fits_;
    CSamples samples_;
    SPathMotion motion_;
    // Where the travel since the last gap bridged starts: the heading over
    // the places and the metres travelled read from there.
    double since_ = 0.0;
    double gap_ = 0.0;  // metres of that gap
    // Where the last step read lies along the track.
    bool changeKnown_ = false;
    double change_ = 0.0;
    // The places' scatter as last read by a fit that left some free, and
    // the last kShownScatters such readings (a ring); ShownScatter is the
    // third lowest of them.
    double ShownScatter() const;
    static constexpr size_t kShownScatters = 9;
    double shownScatter_ = 0.0;
    std::array<double, kShownScatters> recentScatter_{};
    size_t shownScatters_ = 0, nextScatter_ = 0;
    // ReceiverScatter's readings (a ring).
    std::array<double, kShownScatters> receiverScatter_{}, placeScatter_{};
    size_t receiverScatters_ = 0, nextReceiverScatter_ = 0;
    // The fit's scratch: each place along the chord and across it.
    std::vector<double> along_, across_;
};
