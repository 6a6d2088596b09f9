/*
 * Deletes the points and polygons the trees point to, then empties each tree, under that tree's
 * own lock.
 */
#include "API/Geometry/Shapes.h"

#include <mutex>

namespace {
template <class T>
void DeleteAll(CAvlTree<T*>& tree)
{
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) delete n->data;
    tree.Clear();
}
}  // namespace

void CShapes::Clear()
{
    DeleteAll(Points);
    DeleteAll(Polygons);
    DeleteAll(Boundaries);
}
