// The common set-up of the vector device module tests: the delivered phrases
// file, a device definition, a transform, a clip rectangle wide enough for
// every case, no keys (every port error box gives up) and the module
// initialised with the definition. A subclass names the device (and holds its
// state) in its constructor; configure() sets definition values first.
#pragma once
#include <gtest/gtest.h>

#include "kit/config/devdef.h"
#include "kit/config/xform.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

inline constexpr VRect WIDE = {-1000000, -1000000, 1000000, 1000000};

class DeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    virtual void configure(DeviceDefinition *) {}
    DeviceDefinition *def = nullptr;
    Transform *xform = nullptr;
    VectorDevice device{};   // the device under test
    VectorShell vs;          // the shell it draws for
};
