#pragma once
// A set of points and polygons kept in trees under keys chosen by the owner.
// Unlike the bare trees it owns what it holds: Clear and the destructor
// delete every point and polygon.
#include "API/Geometry/AvlTree.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/Polygon.h"

class CShapes {
public:
    CAvlTree<CPoint*> Points;
    // Two polygon trees: the work state keeps obstacle outlines in the
    // first and field boundaries in the second.
    CAvlTree<CPolygon*> Polygons;
    CAvlTree<CPolygon*> Boundaries;

    CShapes() = default;
    CShapes(const CShapes&) = delete;
    CShapes& operator=(const CShapes&) = delete;
    ~CShapes() { Clear(); }

    void Clear();
};
