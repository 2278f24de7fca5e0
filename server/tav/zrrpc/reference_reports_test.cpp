/*
 * Drives real handles with diagnostic 36 on and reads the reports back from a log file. The
 * fixture installs the reporter and the file first; each test then chooses its own moment to
 * switch the category on, which decides the references that can show up in the output.
 */
#include "reference_reports.h"

#include "ad_diagnostic.h"
#include "zr_object.h"
#include "zr_smart_ptr.h"
#include "zrrpc_test_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Its unnamed namespace is part of the readable type name that the first test expects.
class Record : public ZRObject {
};

// Reports of one test go to a private file; every category is off again afterwards.
class ReferenceReports : public ::testing::Test {
protected:
    ReferenceReports() : file_("reference_reports_test") {}
    void SetUp() override
    {
        ZrRpc::install_reference_reports();
        ASSERT_TRUE(AdDiagnostic::SetLogFile(file_.path().c_str()));
    }
    void TearDown() override
    {
        AdDiagnostic::SetLogFile(nullptr);
        AdDiagnostic::Configure(nullptr);
    }
    std::string written() const { return zrrpc_test::read_file(file_.path()); }

    zrrpc_test::TempPath file_;
};

TEST_F(ReferenceReports, CopiesReportTheirAddAndDrop)
{
    // Made before the category is on, so its own first reference goes unreported; the check for no
    // +1 relies on this order.
    ZRSmartPtr<Record> first(new Record);
    std::string address = AdDiagnostic::To_Obj(first.get()).substr(2);
    AdDiagnostic::Configure("36");
    {
        ZRSmartPtr<Record> copy(first);
        EXPECT_EQ(first->GetRefCount(), 2);
    }
    EXPECT_EQ(first->GetRefCount(), 1);
    std::string out = written();
    EXPECT_NE(out.find("Refs: (anonymous namespace)::Record@0x"), std::string::npos) << out;
    EXPECT_NE(out.find(" +2\n"), std::string::npos) << out;
    // A drop is reported with the count before it: the copy's end takes the count from 2 to 1 and
    // writes -2.
    EXPECT_NE(out.find(" -2\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" +1\n"), std::string::npos) << out;
}

TEST_F(ReferenceReports, SelfAndNullAssignmentsReportNothing)
{
    ZRSmartPtr<Record> handle(new Record);
    AdDiagnostic::Configure("36");
    handle = handle.get();
    EXPECT_EQ(handle->GetRefCount(), 1);
    handle = static_cast<Record*>(nullptr);
    EXPECT_TRUE(handle == nullptr);
    ZRSmartPtr<Record> empty;
    empty.release();
    EXPECT_EQ(written(), "");
}

TEST_F(ReferenceReports, LevelBoundsTheCountsReportedAndOffReportsNothing)
{
    // The count serves as the level, so with a bound of 1 the first handle's +1 is written and the
    // copy's +2 is not.
    AdDiagnostic::Configure("36:1");
    {
        ZRSmartPtr<Record> handle(new Record);
        ZRSmartPtr<Record> copy(handle);
    }
    std::string out = written();
    EXPECT_NE(out.find(" +1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" +2\n"), std::string::npos) << out;
    // Category 36 is not in this list, so the same steps must leave the file exactly as it was.
    AdDiagnostic::Configure("66,19");
    {
        ZRSmartPtr<Record> handle(new Record);
        ZRSmartPtr<Record> copy(handle);
    }
    EXPECT_EQ(written(), out);
}

}  // namespace
