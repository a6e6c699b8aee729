// The emulated device the benchmarks run on, set up as a user's would be:
// the weather application's keys naming its cache folder and current city
// (the last of an index of 64 cities), a typical current-conditions file, the
// lock screen's key, and the program's own values as its first start writes
// them (logging off). The device folder lies in $TMPDIR, so that one run
// measures one file system; it is made on first use and removed at exit.
#ifndef SKYBRIDGE_TESTS_BENCH_BENCH_DEVICE_H
#define SKYBRIDGE_TESTS_BENCH_BENCH_DEVICE_H

#include <filesystem>
#include <string>

const int kBenchCityCount = 64;
const int kBenchCurrentCity = 64;  // the last line: the whole index is walked

class BenchDevice {
public:
    BenchDevice();
    ~BenchDevice();
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    std::filesystem::path HostPath(const std::string& devicePath) const;
    // The device paths of the cache index and of the current city's file.
    std::u16string IndexPath() const;
    std::u16string CityPath() const;
    // Writes the city's file in place, as the weather application does, with
    // the temperature given.
    void WriteConditions(int temperature) const;

private:
    std::filesystem::path folder;
};

// The one device of the benchmark program.
BenchDevice& Device();

#endif
