// The common set-up of the vector device module tests.
#include "tests/devices/devfixture.h"

#include "kit/text/phrase.h"
#include "platform/keys.h"
#include "vector/sim.h"
#include "vector/vshell.h"

void DeviceTest::SetUpTestSuite() { ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT")); }

void DeviceTest::TearDownTestSuite() { phrase_close(); }

void DeviceTest::SetUp()
{
    keys_script("");   // no key will come: every port error box gives up
    def = devdef_create();
    ASSERT_NE(def, nullptr);
    configure(def);
    xform = xform_create();
    ASSERT_NE(xform, nullptr);
    vshell_init(&vs, &device);
    vs.xform = xform;
    vs.clip = WIDE;
    vs.rotated = false;
    vdev_init(&vs, def);
}

void DeviceTest::TearDown()
{
    vdev_terminate(&vs);
    vs.xform = nullptr;
    xform_destroy(xform);
    devdef_destroy(def);
    keys_reset();
}
