/*
 * Stores a polygon's vertices in a map sorted by key, so walking the map is walking the outline.
 * Adding, replacing and reading go by key, and the containment and area calculations take the
 * vertices in that same order.
 */
#include "API/Geometry/Polygon.h"

#include <cmath>
#include <vector>

void CPolygon::Clear()
{
    vertices_.clear();
    Name.clear();
    Value = 0.0;
    Layer = 1;
}

bool CPolygon::GetVertex(int32_t key, CPoint& out) const
{
    const auto it = vertices_.find(key);
    if (it == vertices_.end()) return false;
    out = it->second;
    return true;
}

bool CPolygon::AddVertex(int32_t key, const CPoint& p)
{
    // emplace leaves an existing vertex untouched, so a taken key is reported and not overwritten.
    return vertices_.emplace(key, p).second;
}

bool CPolygon::AppendVertex(const CPoint& p)
{
    int32_t key = 1;
    if (!vertices_.empty()) {
        const int32_t last = vertices_.rbegin()->first;
        if (last == INT32_MAX) return false;  // no key after it: refuse, never wrap
        key = last + 1;
    }
    vertices_.emplace(key, p);
    return true;
}

bool CPolygon::SetVertex(int32_t key, const CPoint& p)
{
    const auto it = vertices_.find(key);
    if (it == vertices_.end()) return false;
    it->second = p;
    return true;
}

bool CPolygon::Contains(const CPoint& p) const
{
    return EvenOddContains(vertices_, [](const VertexMap::value_type& v) -> const CPoint& { return v.second; }, p);
}

double CPolygon::GetArea() const
{
    const size_t n = vertices_.size();
    if (n < 3) return 0.0;
    // Copied into a vector because the sum needs neighbours by position, which gapped keys cannot
    // give.
    std::vector<CPoint> v;
    v.reserve(n);
    for (const auto& [key, vertex] : vertices_) v.push_back(vertex);
    double sum = 0.0;
    // Shoelace sum, with the indices wrapping to close the outline. The unit square (0,0), (1,0),
    // (1,1), (0,1) adds 1 + 1 + 0 + 0, and half of that is its area.
    for (size_t k = 0; k < n; ++k)
        sum += v[(k + 1) % n].x * (v[(k + 2) % n].y - v[k].y);
    return std::fabs(sum * 0.5);
}
