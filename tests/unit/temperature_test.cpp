// The sensor's conversion table and how temperatures are shown.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "services/temperature.h"

namespace {

struct Calibration {
    int entry;
    uint16_t count;
};
constexpr Calibration calibration[] = {
    {0, 14717},   {1, 14706},   {51, 14179},  {101, 13664}, {151, 13163}, {201, 12650},
    {251, 12194}, {301, 11764}, {351, 11310}, {401, 10818}, {451, 10392}, {501, 9946},
    {551, 9545},  {601, 9132},  {651, 8718},  {701, 8337},  {751, 7948},
};

TEST(SensorTable, HoldsTheCalibrationValuesOnStraightLinesBetweenThem) {
    for (const Calibration& c : calibration) EXPECT_EQ(sensor_table[c.entry], c.count) << "entry " << c.entry;
    for (size_t i = 1; i + 1 < std::size(calibration); ++i) {
        const Calibration from = calibration[i], to = calibration[i + 1];
        for (int k = from.entry; k <= to.entry; ++k) {
            const double line = from.count + double(to.count - from.count) * (k - from.entry) / (to.entry - from.entry);
            EXPECT_LE(std::fabs(sensor_table[k] - line), 0.5) << "entry " << k;
        }
    }
    for (int k = 1; k < sensor_table_size; ++k) EXPECT_LT(sensor_table[k], sensor_table[k - 1]) << "entry " << k;
}

TEST(SensorTable, CountsConvertToTenths) {
    struct Case {
        uint16_t count;
        int16_t tenths;
    } cases[] = {
        {0, -32000},  {299, -32000}, // no usable reading
        {300, -351},  {7948, -351},  // below the table
        {7949, -350}, {8952, -222},  {10818, -1},  {10819, 0},   {12630, 197}, {12651, 200},
        {14706, 399}, {14707, 400},  {14717, 400}, {14718, 401}, {65535, 401}, // above the table
    };
    for (const Case& c : cases) EXPECT_EQ(temp_from_count(c.count), c.tenths) << "count " << c.count;
}

TEST(TemperatureShown, NegativeTenthsKeepTheirSign) {
    struct Case {
        int16_t tenths;
        const char* shown;
    } cases[] = {
        {0, "0.0"},   {5, "0.5"},    {123, "12.3"}, {401, "40.1"},   {-3, "-0.3"},
        {-4, "-0.4"}, {-10, "-1.0"}, {-17, "-1.7"}, {-352, "-35.2"}, {-32000, "-3200.0"},
    };
    for (const Case& c : cases) {
        char text[16];
        temp_shown(c.tenths, text);
        EXPECT_EQ(std::string(text), c.shown) << c.tenths;
    }
}

} // namespace
