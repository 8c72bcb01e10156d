// The decision behind the desktop notification at the end of an unattended update.
#include <gtest/gtest.h>

#include "LastUpdateRep.h"

TEST(UnattendedNotice, OnlyWorkLeftUndoneWithTheWindowHiddenIsNotified)
{
    const QDateTime now = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
    auto ended = [&](LastUpdateRep::Outcome outcome, const std::function<void(LastUpdateRep &)> &fill) {
        LastUpdateRep r;
        r.begin(now);
        if (fill)
            fill(r);
        r.end(outcome, now.addSecs(60), outcome == LastUpdateRep::Outcome::NotEnoughSpace
                                            ? QStringLiteral("2.0 GiB needed (and 100.0 MiB kept free), 1.0 GiB free")
                                            : QString());
        return r;
    };
    const struct {
        const char *name;
        LastUpdateRep record;
        QStringList mentions; // empty: no notice
    } cases[] = {
        {"up to date", ended(LastUpdateRep::Outcome::UpToDate, [](LastUpdateRep &r) { r.addFetched(10); }), {}},
        {"cancelled by the user", ended(LastUpdateRep::Outcome::Cancelled, {}), {}},
        {"interrupted by the program's end", ended(LastUpdateRep::Outcome::Interrupted, {}), {}},
        {"failed downloads",
         ended(LastUpdateRep::Outcome::FailedDownloads,
               [](LastUpdateRep &r) {
                   for (int i = 1; i <= 5; ++i)
                       r.addFailed(QStringLiteral("Songs/bk_%1.m4v").arg(i), QStringLiteral("HTTP status 404"));
                   r.setLeft(5, 2);
               }),
         {"5 files could not be downloaded", "Songs/bk_1.m4v", "Songs/bk_3.m4v", "and 2 more", "2 obsolete"}},
        {"work left", ended(LastUpdateRep::Outcome::WorkLeft, [](LastUpdateRep &r) { r.setLeft(3, 1); }),
         {"3 files still to download", "1 obsolete entry still to remove"}},
        {"not enough space",
         ended(LastUpdateRep::Outcome::NotEnoughSpace, [](LastUpdateRep &r) { r.setLeft(4, 0); }),
         {"free space", "2.0 GiB needed", "1.0 GiB free", "4 files still to download"}},
        {"on hold", ended(LastUpdateRep::Outcome::OnHold, {}), {"on hold"}},
        {"inconsistent set", ended(LastUpdateRep::Outcome::InconsistentSet, {}), {"inconsistent"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The window in view: the user sees it there; never a notification.
        EXPECT_TRUE(UnattendedNotice(c.record, true).isEmpty());
        const QString text = UnattendedNotice(c.record, false);
        EXPECT_EQ(text.isEmpty(), c.mentions.isEmpty()) << qPrintable(text);
        for (const QString &m : c.mentions)
            EXPECT_TRUE(text.contains(m)) << qPrintable(m) << " not in: " << qPrintable(text);
        EXPECT_FALSE(text.contains("bk_4.m4v")) << "at most three names";
    }
    // An update still under way is not over.
    LastUpdateRep open;
    open.begin(now);
    EXPECT_TRUE(UnattendedNotice(open, false).isEmpty());
}
