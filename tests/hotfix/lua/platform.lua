-- The set "kestrel.platform": the native plugin's calls, the update records and the SDK's
-- message kinds.

test("the clipboard and the device language come from the platform", function()
  PluginMgr.SetClipboard("hero 7 ✓")
  expectEq(PluginMgr.GetClipboard(), "hero 7 ✓")
  local language = PluginMgr.GetDeviceLanguage()
  expectTrue(language == "zh" or language == "en" or language == "tw", "a language: " .. language)
  expectEq(type(PluginMgr.GetIsSimulator()), "boolean")
  expectError(function() PluginMgr.SetClipboard(7) end, "PluginMgr.SetClipboard", "string expected")
end)

test("an address opens only as one line of text", function()
  PluginMgr.OpenUrl("https://example.org/news")
  PluginMgr.OpenUrl("https://example.org/news?id=7", true)
  local kind, address = Test.lastAppRequest()
  expectEq(kind, "openURL")
  expectEq(address, "https://example.org/news?id=7")
  for _, bad in ipairs({{"", "empty"}, {"https://a\nb", "control character"},
                        {"https://a\0b", "control character"}}) do
    expectError(function() PluginMgr.OpenUrl(bad[1]) end, "PluginMgr.OpenUrl", bad[2])
  end
  expectError(function() PluginMgr.OpenUrl("https://a", "yes") end, "boolean expected")
  expectEq(select(2, Test.lastAppRequest()), "https://example.org/news?id=7", "nothing refused opened")
end)

test("update records are made from tables of the right kinds", function()
  local info = UpdateInfo.New({mUpdate = true, mVersion = "2.0.1"})
  expectEq(info.mUpdate, true)
  expectEq(info.mVersion, "2.0.1")
  expectEq(info.mUrl, "", "a field left out keeps its default")
  expectEq(UpdateInfo.New().mUpdate, false)
  local force = ForceUpdateInfo.New({mChannelKey = "store", mUrl = "https://example.org/app"})
  expectEq(force.mChannelKey, "store")
  expectError(function() UpdateInfo.New({mUpdate = 1}) end, "UpdateInfo.New", "field 'mUpdate'")
  expectError(function() UpdateInfo.New("x") end, "table expected")
end)

test("SDK message kinds read as their numbers and cannot be changed", function()
  expectEq(MosselSDKType.BRAMLEY_LOGIN, 1)
  expectEq(MosselSDKType.BRAMLEY_PAY, 3)
  expectEq(MosselSDKType.BRAMLEY_IMMEDIATE, 100)
  expectError(function() MosselSDKType.BRAMLEY_PAY = 4 end, "read-only")
  expectEq(MosselSDKType.BRAMLEY_PAY, 3)
end)

test("a screenshot is asked of the platform under a plain name only", function()
  Screenshot.Capture("quality-1")
  local kind, file = Test.lastAppRequest()
  expectEq(kind, "screenshot")
  expectEq(file, "quality-1.png")
  for _, bad in ipairs({"", "../x", "/tmp/x", "a b", "x.png", string.rep("x", 65)}) do
    expectError(function() Screenshot.Capture(bad) end, "Screenshot.Capture", "picture name")
  end
  expectEq(select(2, Test.lastAppRequest()), "quality-1.png", "nothing refused was taken")
end)
