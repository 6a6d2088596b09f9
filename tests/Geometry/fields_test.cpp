// Real field outlines (WGS84 degrees) projected to UTM through CCoordinate
// and measured as CPolygons: area and perimeter against GeographicLib's
// geodesic values scaled by the grid's point scale, and containment of the
// obstacle rings inside their field.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>
#include <GeographicLib/TransverseMercator.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "API/Geometry/Coordinate.h"
#include "API/Geometry/Polygon.h"
#include "tests/Support/TempDir.h"

namespace {

using LonLat = std::pair<double, double>;
using Ring = std::vector<LonLat>;

// The rings of a WKT POLYGON: the text between each innermost pair of
// parentheses, "lon lat" pairs separated by commas.
std::vector<Ring> ReadWktRings(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<Ring> rings;
    size_t pos = 0;
    while ((pos = text.find('(', pos)) != std::string::npos) {
        if (text[pos + 1] == '(') {
            ++pos;
            continue;
        }
        const size_t end = text.find(')', pos);
        std::stringstream coords(text.substr(pos + 1, end - pos - 1));
        coords.imbue(std::locale::classic());
        Ring ring;
        for (std::string pair; std::getline(coords, pair, ',');) {
            std::stringstream p(pair);
            p.imbue(std::locale::classic());
            double lon = 0, lat = 0;
            p >> lon >> lat;
            ring.emplace_back(lon, lat);
        }
        if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();  // WKT closes its rings
        rings.push_back(ring);
        pos = end;
    }
    return rings;
}

struct Projected {
    CPolygon polygon;
    int zone = 0;
};

Projected Project(const Ring& ring) {
    Projected out;
    for (const auto& [lon, lat] : ring) {
        CCoordinate c(1, lat, lon, 0.0);
        if (out.zone == 0) out.zone = c.GetZone()->GetNumber();
        c.ForceZone(out.zone);  // one zone for the whole field, as a job does
        out.polygon.AppendVertex(CPoint(c.GetEasting(), c.GetNorthing()));
    }
    return out;
}

// Geodesic area and perimeter of a ring.
std::pair<double, double> Geodesic(const Ring& ring) {
    GeographicLib::PolygonArea area(GeographicLib::Geodesic::WGS84());
    for (const auto& [lon, lat] : ring) area.AddPoint(lat, lon);
    double perimeter = 0, a = 0;
    area.Compute(false, true, perimeter, a);
    return {std::fabs(a), perimeter};
}

// The UTM point scale at the ring's first vertex; across a field of a few
// hundred metres it changes by about 1e-6 (hence the relative tolerances).
double PointScale(const Ring& ring, int zone) {
    double x = 0, y = 0, gamma = 0, k = 0;
    GeographicLib::TransverseMercator::UTM().Forward(zone * 6.0 - 183.0, ring[0].second, ring[0].first, x, y, gamma,
                                                     k);
    return k;
}

double Perimeter(const CPolygon& p) {
    double sum = 0;
    const auto& v = p.Vertices();
    const CPoint* prev = &v.rbegin()->second;
    for (const auto& [key, point] : v) {
        sum += prev->DistanceTo(point);
        prev = &point;
    }
    return sum;
}

TEST(RealFields, AreaAndPerimeterOnTheGrid) {
    struct Field {
        const char* file;
        int zone;
        std::vector<double> readmeAreas;  // outer ring first, then the obstacles
    };
    const Field fields[] = {
        {"fields2cover_nl_field_188.wkt", 32, {8064.8}},
        {"fields2cover_ee_field_130.wkt", 34, {19885.5, 60.5, 120.4, 75.5}},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.file);
        const auto rings = ReadWktRings(testsupport::SharedDataDir() / "fields" / f.file);
        ASSERT_EQ(rings.size(), f.readmeAreas.size());
        for (size_t r = 0; r < rings.size(); ++r) {
            SCOPED_TRACE(r);
            const Projected p = Project(rings[r]);
            EXPECT_EQ(p.zone, f.zone);
            EXPECT_EQ(p.polygon.GetCount(), static_cast<int32_t>(rings[r].size()));
            const auto [geodesicArea, geodesicPerimeter] = Geodesic(rings[r]);
            const double k = PointScale(rings[r], p.zone);
            // Grid area = ground area x k^2, grid lengths = ground lengths x k.
            EXPECT_NEAR(p.polygon.GetArea(), geodesicArea * k * k, 3e-6 * geodesicArea);
            EXPECT_NEAR(Perimeter(p.polygon), geodesicPerimeter * k, 3e-6 * geodesicPerimeter + 0.001);
            EXPECT_NEAR(geodesicArea, f.readmeAreas[r], 0.05);
        }
    }
}

TEST(RealFields, ObstacleRingsLieInsideTheirField) {
    const auto rings = ReadWktRings(testsupport::SharedDataDir() / "fields" / "fields2cover_ee_field_130.wkt");
    ASSERT_EQ(rings.size(), 4u);
    const Projected field = Project(rings[0]);
    for (size_t r = 1; r < rings.size(); ++r) {
        SCOPED_TRACE(r);
        const Projected obstacle = Project(rings[r]);
        CPoint centre(0, 0);
        for (const auto& [key, v] : obstacle.polygon.Vertices()) {
            EXPECT_TRUE(field.polygon.Contains(v));
            EXPECT_FALSE(obstacle.polygon.Contains(v + CPoint(1000, 0)));
            centre = centre + v;
        }
        centre = centre * (1.0 / obstacle.polygon.GetCount());
        // The obstacles are small and compact: their vertex mean is inside.
        EXPECT_TRUE(obstacle.polygon.Contains(centre));
        EXPECT_TRUE(field.polygon.Contains(centre));
    }
    // Well outside the field on every side.
    CPoint first;
    ASSERT_TRUE(field.polygon.GetVertex(field.polygon.GetFirstKey(), first));
    for (const CPoint& off : {CPoint(1000, 0), CPoint(-1000, 0), CPoint(0, 1000), CPoint(0, -1000)})
        EXPECT_FALSE(field.polygon.Contains(first + off));
}

}  // namespace
