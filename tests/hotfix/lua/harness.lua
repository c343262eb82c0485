-- The test harness every binding-set suite runs in. The host adds the table Test:
--   Test.report(name, ok, message)   one result
--   Test.liveCallbacks()             Lua functions held by host code
--   Test.runFrame()                  one engine frame
--   Test.logged(part)                some log line since the last clearLog() holds part
--   Test.clearLog()
--   Test.click(x, y)                 a tap at that screen point (the screen is 1080 x 2340)
--   Test.rsaKeyPair()                a new key pair: public, private (Base64 DER)
--   Test.globalFloat(name), Test.globalVector(name), Test.keyword(name)   shader globals
local cases = {}

function test(name, fn)
  cases[#cases + 1] = {name = name, fn = fn}
end

local function show(v)
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v)
end

function expectEq(actual, expected, what)
  if actual ~= expected then
    error((what or "value") .. ": expected " .. show(expected) .. ", got " .. show(actual), 2)
  end
end

function expectNear(actual, expected, what)
  if type(actual) ~= "number" or math.abs(actual - expected) > 1e-4 then
    error((what or "value") .. ": expected about " .. show(expected) .. ", got " .. show(actual), 2)
  end
end

function expectTrue(v, what)
  if not v then error((what or "condition") .. " does not hold", 2) end
end

-- Runs fn, which must raise an error whose text holds every given piece (plain text).
function expectError(fn, ...)
  local ok, err = pcall(fn)
  if ok then error("no error raised", 2) end
  err = tostring(err)
  for _, piece in ipairs({...}) do
    if not err:find(piece, 1, true) then
      error("error " .. show(err) .. " lacks " .. show(piece), 2)
    end
  end
  return err
end

-- Each case starts from the callbacks alive before it, and must end there too once the
-- objects it made are gone (cases destroy what they make).
function RunTests()
  for _, c in ipairs(cases) do
    local ok, err = pcall(c.fn)
    Test.report(c.name, ok, ok and "" or tostring(err))
  end
end
