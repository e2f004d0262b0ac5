#include <gtest/gtest.h>

#include "link/ft_device.h"
#include "tests/support/scripted_adapter.h"

TEST(FtDevicePrimitives, PutwSendsLowByteFirst) {
  ScriptedBus &bus = InstallScriptedBus(1);
  ASSERT_EQ(FT_Open(0, &ftDevice.ftHandle), FT_OK);
  ASSERT_TRUE(ftDevice.putw(300));
  EXPECT_EQ(bus.ports[0].written, (std::vector<uint8_t>{0x2C, 0x01}));
  ftDevice.Close();
  UninstallScriptedBus();
}
