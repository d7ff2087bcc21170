#include <gtest/gtest.h>

#include "typescript/ts_model.hpp"

TEST(TsModel, Placeholder) { SUCCEED(); }
