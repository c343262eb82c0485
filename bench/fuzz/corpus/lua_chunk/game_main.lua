GameMain = {}
function GameMain.Init(a, b, c, d, e)
  print("init", a, b, c, d, e)
  PrefsUtil.SetInt("k", 5)
  PrefsUtil.SetString("s", PrefsUtil.GetString("s", "d"))
  LogUtil.Log("x", 1, nil, true)
  local t = SDK.On("Login", function(code, json) end)
  SDK.Off("Login", t)
end
