// The rest of a wake of the resident instance on the benchmark device: the
// settings read that starts it, against the same values read in one read
// transaction; and the way from a change of the city's file to the publish
// of its weather, the change delay left out, whose slowest cycles are what a
// watch costs to close and open again.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "tests/bench/bench_device.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"
#include "update/update_pass.h"

namespace {

void BM_WakeSettingsRead(benchmark::State& state)
{
    Device();
    for (auto _ : state)
        LoadSettings();
    if (CurrentCityId != kBenchCurrentCity)
        state.SkipWithError("the settings were not read");
}
BENCHMARK(BM_WakeSettingsRead)->Unit(benchmark::kMicrosecond);

// The values LoadSettings reads, each by the backend's own query.
void BM_SettingsInOneReadTransaction(benchmark::State& state)
{
    static const char* const kOwnValues[] = {
        "UseCelsius",  "S2PFix",        "AutoUpdate",         "ExclusiveConnect",    "ShowDewPoint",
        "ShowWind",    "ShowPressure",  "ShowIcon",           "AutoConnect",         "Log",
        "UpdateDelay", "ShowWindChill", "ShowLastUpdateTime", "ShowObservationTime", "ShowHumidity",
        "wwpPath",
    };
    Device();
    sqlite3* db = backend::RegistryDb();
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const char* name : kOwnValues)
            found += device::RegGetValue(kOwnKey, name).has_value();
        found += device::RegGetValue(kWeatherSettingsKey, "Cache Dir").has_value();
        found += device::RegGetValue(kWeatherSettingsKey, "Current City Index").has_value();
        found += device::RegGetValue(kWeatherCitiesKey, "Order").has_value();
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (found != sizeof kOwnValues / sizeof kOwnValues[0] + 3)
        state.SkipWithError("not every value was found");
}
BENCHMARK(BM_SettingsInOneReadTransaction)->Unit(benchmark::kMicrosecond);

// One cycle of the resident instance's loop: the weather application writes
// the city's file, the wait returns, the instance takes the mutex, reads its
// settings, closes the watch, runs its pass (which publishes the changed
// temperature: one committed write) and arms a new watch. The file's write
// time is set 8 s back, where the change delay would have left it. Counters:
// the change-to-publish time's median, 95th percentile and largest, in ms,
// and how many of the cycles took longer than 20 ms.
void BM_ChangeToPublish(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Device();
    bool existed = false;
    PlatHandle quiet = PlatEventCreate(u"BenchQuiet", &existed);
    PlatHandle mutex = PlatMutexCreate(u"BenchMutex");
    PlatHandle watch = PlatWatchOpen(CacheFolder);
    if (!quiet || !mutex || !watch) {
        state.SkipWithError("the wait cannot be set up");
        return;
    }
    const std::string city = Device().HostPath(U8(Device().CityPath())).string();
    std::vector<double> milliseconds;
    int temperature = 0;
    for (auto _ : state) {
        Clock::time_point changed = Clock::now();
        Device().WriteConditions(temperature = temperature == 1 ? 2 : 1);
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
        clock_gettime(CLOCK_REALTIME, &times[1]);
        times[1].tv_sec -= Settings::ChangeDelay;
        utimensat(AT_FDCWD, city.c_str(), times, 0);
        if (PlatWaitTwo(watch, quiet) != 0) {
            state.SkipWithError("the wait did not see the change");
            break;
        }
        PlatMutexWait(mutex);
        LoadSettings();
        PlatWatchClose(watch);
        RunUpdatePass(false, false);
        PlatMutexRelease(mutex);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
        watch = PlatWatchOpen(CacheFolder);
    }
    if (watch)
        PlatWatchClose(watch);
    PlatCloseHandle(mutex);
    PlatCloseHandle(quiet);
    if (RegText(kLockScreenKey, "UserWeather").find(std::to_string(temperature) + "°") == std::string::npos)
        state.SkipWithError("the last pass did not publish");
    if (milliseconds.empty())
        return;
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["p95_ms"] = milliseconds[milliseconds.size() * 95 / 100];
    state.counters["max_ms"] = milliseconds.back();
    state.counters["over_20ms"] =
        static_cast<double>(milliseconds.end() - std::upper_bound(milliseconds.begin(), milliseconds.end(), 20.0));
}
BENCHMARK(BM_ChangeToPublish)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
