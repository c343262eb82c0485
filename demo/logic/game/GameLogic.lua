-- Entry point of the demo game: logs what it sees of the launcher, then counts frames.
-- When the showcase's modules are loaded too (demo/logic/showcase), it builds and runs
-- their scene.
GameMain = { version = 1 }

local languages = { [0] = "zh", [1] = "en", [2] = "tw" }

function GameMain.Init()
  LogUtil.Log("GameMain.Init: game logic version " .. GameMain.version)
  LogUtil.Log("GameMain: language " .. (languages[GlobalUtil.Lantype()] or "?"))
  LogUtil.Log("GameMain: pack version at start " .. GlobalUtil.ZipLocalVersion() ..
              ", newest pack version " .. GlobalUtil.ZipServerVersion())
  LogUtil.Log("GameMain: device " .. GlobalUtil.DeviceModel() .. " " ..
              GlobalUtil.DeviceScreenWidth() .. "x" .. GlobalUtil.DeviceScreenHeight())
  LogUtil.Log("GameMain: modules " .. GameUtils.describe(GameProtocols) .. " / " ..
              #GameTable.heroes .. " heroes")
  local starts = PrefsUtil.GetInt("demo_starts", 0) + 1
  PrefsUtil.SetInt("demo_starts", starts)
  PrefsUtil.Save()
  LogUtil.Log("GameMain: start number " .. starts)
  SDK.On("Login", function(code, json)
    -- The answer carries the session token: log who logged in, never the token.
    local ok, answer = pcall(Json.decode, json)
    local user = ok and type(answer) == "table" and answer.userName or "?"
    LogUtil.Log("GameMain: SDK login answer code " .. code .. ", user " .. tostring(user))
  end)
  LogUtil.Log("GameMain: SDK platform " .. SDK.GetPlatformId() .. ", logged in " .. tostring(SDK.IsLogined()))
  SDK.Login(false, "demo")
  Updater.ShowProgress(1)
  if Showcase then Showcase.Init() end
  if SettingsPanel then SettingsPanel.Init() end
end

function GameMain.OnUpdate()
  DataModels.frames = DataModels.frames + 1
  if DataModels.frames % 30 == 0 then
    LogUtil.Log("GameMain: frame " .. Engine.frameCount() .. ", " .. DataModels.frames .. " frames in the game")
  end
  if Showcase then Showcase.OnUpdate() end
  if SettingsPanel then SettingsPanel.OnUpdate() end
end

function GameMain.OnLateUpdate()
end

function GameMain.OnApplicationPause(pause)
  DataModels.paused = pause
  LogUtil.Log("GameMain: paused " .. tostring(pause))
end

function GameMain.OnApplicationQuit()
  LogUtil.Log("GameMain: quit after " .. DataModels.frames .. " frames")
  if Showcase then Showcase.OnQuit() end
end
