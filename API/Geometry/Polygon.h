#pragma once
// Named polygon with numbered vertices: boundaries, obstacles and rate
// zones. The order of the keys is the order around the polygon; it closes
// from the last key back to the first. Keys may have gaps (vertices added
// under chosen keys): every test walks the stored keys in order, so a gap
// is simply skipped.
#include <cstdint>
#include <iterator>
#include <map>
#include <string>

#include "API/Geometry/Point.h"

// The even-odd test of a point against an outline given in order (it
// closes from the last vertex back to the first); `vertex` gives the point
// of an element. An empty outline contains nothing. One template, so that a
// copy of an outline in another container answers exactly as CPolygon does.
template <class Range, class Vertex>
bool EvenOddContains(const Range& outline, Vertex vertex, const CPoint& p)
{
    auto it = outline.begin();
    const auto end = outline.end();
    if (it == end) return false;
    bool inside = false;
    const CPoint* vj = &vertex(*std::prev(end));  // closing edge first
    for (; it != end; ++it) {
        const CPoint& vi = vertex(*it);
        if (p.y >= vj->y && p.y < vi.y) {
            if ((vj->y - vi.y) * (p.x - vi.x) > (vj->x - vi.x) * (p.y - vi.y)) inside = !inside;
        } else if (p.y < vj->y && p.y >= vi.y) {
            if ((vj->y - vi.y) * (p.x - vi.x) < (vj->x - vi.x) * (p.y - vi.y)) inside = !inside;
        }
        vj = &vi;
    }
    return inside;
}

class CPolygon {
public:
    using VertexMap = std::map<int32_t, CPoint>;

    std::string Name;
    double Value = 0.0;  // rate of a rate-map zone
    int32_t Layer = 1;   // rate-map layer 1..4
    int32_t Id = 1;

    CPolygon() = default;
    explicit CPolygon(int32_t id) : Id(id) {}
    CPolygon(const CPolygon&) = default;
    CPolygon& operator=(const CPolygon&) = default;

    // Vertices, name, value and layer go back to their defaults; Id stays.
    void Clear();

    int32_t GetCount() const { return static_cast<int32_t>(vertices_.size()); }
    int32_t GetFirstKey() const { return vertices_.empty() ? -1 : vertices_.begin()->first; }
    int32_t GetLastKey() const { return vertices_.empty() ? -1 : vertices_.rbegin()->first; }
    bool GetVertex(int32_t key, CPoint& out) const;
    bool AddVertex(int32_t key, const CPoint& p);   // false when the key exists
    bool AppendVertex(const CPoint& p);             // under last key + 1, or 1;
                                                    // false only after key INT32_MAX
    bool SetVertex(int32_t key, const CPoint& p);   // false when the key is absent
    const VertexMap& Vertices() const { return vertices_; }

    // Even-odd test; an empty polygon contains nothing.
    bool Contains(const CPoint& p) const;
    // Enclosed area in square metres (winding ignored); 0 below 3 vertices.
    double GetArea() const;

private:
    VertexMap vertices_;
};
