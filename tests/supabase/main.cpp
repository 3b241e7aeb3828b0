// Entry of the Supabase comparison tests: each run puts itself into network and mount namespaces
// of its own with only loopback up and the stand-in project's database host named as 127.0.0.1,
// so the real `supabase` reaches the loopback API and PostgreSQL of tests/mock_supabase and
// nothing else. Without namespaces every test skips with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "supabase/stand_in.h"

namespace brindlex::test {
std::string g_namespace_problem;
}

int main(int argc, char** argv) {
    const std::string helper = std::string(BRINDLEX_TEST_SOURCE) + "/support/loopback_hosts.sh";
    const std::string host = brindlex::test::kSupabaseDbHost;
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (!listing && !std::getenv("BRINDLEX_LOOPBACK_NAMESPACE")) {
        auto probe = brindlex::test::run_process({"/bin/sh", helper, host, "--", "/bin/true"});
        if (probe.status == 0) {
            ::setenv("BRINDLEX_LOOPBACK_NAMESPACE", "1", 1);
            std::vector<char*> args{const_cast<char*>("/bin/sh"), const_cast<char*>(helper.c_str()),
                                    const_cast<char*>(host.c_str()), const_cast<char*>("--")};
            char resolved[4096];
            ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
            if (n > 0) {
                resolved[n] = '\0';
                args.push_back(resolved);
                for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
                args.push_back(nullptr);
                ::execv("/bin/sh", args.data());
            }
            brindlex::test::g_namespace_problem = "could not enter the loopback namespace";
        } else {
            brindlex::test::g_namespace_problem = "skipped: " + probe.err;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
