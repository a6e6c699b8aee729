// The unit tests' entry. Tests make run-at-time requests for the running
// executable; should one of them come due, the device starts this binary with
// "AppRunAtTime", which must do nothing at all.
#include <gmock/gmock.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "AppRunAtTime") == 0)
        return 0;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
