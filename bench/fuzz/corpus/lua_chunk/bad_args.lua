local calls = {
  function() SDK.On(string.rep("n", 100), 5) end,
  function() SDK.Off(string.rep("n", 100), "x") end,
  function() PrefsUtil.SetInt("k", 2^40) end,
  function() PrefsUtil.SetInt("k", 1.5) end,
  function() PrefsUtil.GetInt(nil) end,
  function() GlobalUtil.SetSDKEntity({}) end,
  function() Updater.ShowProgress("x") end,
  function() Json.decode("[[[[[[[[1]]]]]]]]") end,
  function() Json.encode({a = {b = {1, 2, 3}}, [true] = 1}) end,
  function() AssetPackage.open(nil) end,
}
for _, f in ipairs(calls) do print(pcall(f)) end
