local t = {Engine.time(), Engine.deltaTime(), Engine.frameCount(), Engine.realtimeSinceStartup()}
PrefsUtil.SetFloat("f", t[1])
return Json.encode(t)
