// The per-measurement lookup runs on the instrument library's thread while
// the UI thread keeps using the catalogue.
#include "GrainCatalogue.h"
#include "StoreFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(GrainThreads, CategoryLookupFromSeveralThreads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InitStorePaths(dir.path() + u'/');
    EnsureFolders();
    CreateMissingStores();

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                const int code = (i + t) % 6; // 0 and 5 are no category
                const TGrainRec r = LoadCategoryByCode(code);
                const bool ok = code >= 1 && code <= 4 ? (r.cod == code && r.flag && r.no == QString::number(code))
                                                       : r == TGrainRec{};
                if (!ok)
                    ++wrong;
            }
        });
    }
    // The UI thread reads meanwhile.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(FillCategoryNames().size(), 4);
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
