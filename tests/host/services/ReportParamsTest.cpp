// Report query parameters and the check for one.
#include "host/services/ReportParams.h"

#include "tk/Exceptions.h"

#include <gtest/gtest.h>

namespace {

// Checks that report parameters are found by name in any letter case, that adding a known name
// returns the existing parameter with its value, and that looking up an unknown name throws.
TEST(ReportParams, ExistParamMatchesNamesInAnyCase) {
    host::TReportParams params;
    params.Add("P_NRENTREGA");
    params.Add("P_DTINICIAL");
    EXPECT_TRUE(Qrddlgs::ExistParam(params, "P_NRENTREGA"));
    EXPECT_TRUE(Qrddlgs::ExistParam(params, "p_nrentrega"));
    EXPECT_FALSE(Qrddlgs::ExistParam(params, "P_CDFILIAL"));
    EXPECT_FALSE(Qrddlgs::ExistParam(host::TReportParams{}, "P_CDFILIAL"));

    params.ParamByName("P_NRENTREGA").SetAsString("0000000001");
    EXPECT_EQ(params.Add("p_nrentrega").AsString(), "0000000001");  // the same parameter
    EXPECT_EQ(params.Count(), 2u);
    // P_DTINICIAL was added but never given a value, so it is null.
    EXPECT_TRUE(params.Items(1).IsNull());
    EXPECT_THROW(params.ParamByName("P_CDFILIAL"), tk::Exception);
}

}  // namespace
