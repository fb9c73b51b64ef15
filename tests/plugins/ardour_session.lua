-- One pass of the Ardour session test, run by ardour7-lua (see ardour_session_test.sh).
-- KQ_MODE=save builds the session: a stereo track per plug-in and format, values set through
-- the host's controls (the Channel's after choosing its program "Voce"), then saves it.
-- KQ_MODE=reopen loads that session in a new process and saves it again. Both write what the host
-- reads of every control and the level through each track to KQ_RESULT, one
-- "track<TAB>control<TAB>value" line each. KQ_ONLY=<track> keeps one plug-in (for a quick look).
local mode = os.getenv ("KQ_MODE")
local dir = os.getenv ("KQ_SESSION")
local out = assert (io.open (os.getenv ("KQ_RESULT"), "w"))

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend and not backend:isnil (), "no dummy backend: hide-dummy-backend must be 0")
backend:set_device_name ("Sine Wave 1K, 1/3 Oct")
assert (AudioEngine:start (false) == 0, "engine did not start")

local plugins = {
    { track = "Channel VST3", name = "KQ-Console 52 Channel", type = ARDOUR.PluginType.VST3 },
    { track = "Channel LV2", name = "KQ-Console 52 Channel", type = ARDOUR.PluginType.LV2 },
    { track = "Mix Bus VST3", name = "KQ-Console 52 Mix Bus", type = ARDOUR.PluginType.VST3 },
    { track = "Mix Bus LV2", name = "KQ-Console 52 Mix Bus", type = ARDOUR.PluginType.LV2 },
}

-- Values set: the control's VST3 name and LV2 identifier, the plain value and the range that a
-- VST3 control takes normalised (nil: the fader, whose -12 dB sits at half travel).
local channelValues = {
    { "DYN Comp Threshold", "c_thr", -5, -10, 20 }, { "CHR Engine", "ch_engine", 2, 0, 2 },
    { "OUT Fader", "fader", -12 }, { "EQ HF Gain", "hg", 0.7, 0, 1 }, { "IN Line Trim", "trim", 3, -10, 10 } }
local busValues = {
    { "BUS Comp Threshold", "c_thr", 2, -10, 20 }, { "BUS Comp In", "c_on", 1, 0, 1 },
    { "SUM Noise", "noise", 0, 0, 1 }, { "OUT Fader", "fader", -12 }, { "CHR Drive", "ch_drive", 0.3, 0, 1 } }

-- The controls of a plug-in insert that the user sets: name -> automation control.
local function controls (proc)
    local list = {}
    local au = proc:to_automatable ()
    for param in au:all_automatable_params ():iter () do
        local ac = au:automation_control (param, false)
        if ac and not ac:isnil () then
            local name = ac:name ()
            local lv2 = string.match (name, "^property%-.*:([%w_]+)$")
            list[lv2 or name] = ac
        end
    end
    return list
end

local function level (track)
    local peak = -200
    for _ = 1, 10 do
        sleep (0.05)
        peak = math.max (peak, track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak))
    end
    return peak
end

if os.getenv ("KQ_ONLY") then
    local only = {}
    for _, p in ipairs (plugins) do if p.track == os.getenv ("KQ_ONLY") then only[#only + 1] = p end end
    plugins = only
end

local s
if mode == "save" then
    s = create_session (dir, "kq", 48000)
    assert (s, "no session")
    for _, p in ipairs (plugins) do
        local t = s:new_audio_track (2, 2, nil, 1, p.track, ARDOUR.PresentationInfo.max_order,
                                     ARDOUR.TrackMode.Normal, true):front ()
        local proc = ARDOUR.LuaAPI.new_plugin (s, p.name, p.type, "")
        assert (not proc:isnil (), "no plug-in " .. p.name)
        assert (t:add_processor_by_index (proc, 0, nil, true) == 0)
    end
else
    s = load_session (dir, "kq")
    assert (s, "no session")
end

for _, p in ipairs (plugins) do
    local t = s:route_by_name (p.track):to_track ()
    t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end

if mode == "save" then
    for _, p in ipairs (plugins) do
        local t = s:route_by_name (p.track):to_track ()
        local proc = t:nth_plugin (0)
        local plug = proc:to_insert ():plugin (0)
        local isChannel = string.find (p.name, "Channel") ~= nil
        if isChannel then
            local preset = plug:preset_by_label ("Voce")
            assert (preset, "no program Voce")
            assert (plug:load_preset (preset))
            sleep (0.5)
        end
        local list = controls (proc)
        for _, v in ipairs (isChannel and channelValues or busValues) do
            local vst3 = p.type == ARDOUR.PluginType.VST3
            local ac = assert (list[vst3 and v[1] or v[2]], "no control " .. v[1])
            local value = v[3]
            if vst3 then
                value = v[4] and (v[3] - v[4]) / (v[5] - v[4]) or 0.5
            end
            ac:set_value (value, PBD.GroupControlDisposition.NoGroup)
        end
    end
end

sleep (2)
for _, p in ipairs (plugins) do
    local t = s:route_by_name (p.track):to_track ()
    local list = controls (t:nth_plugin (0))
    local names = {}
    for name, _ in pairs (list) do names[#names + 1] = name end
    table.sort (names)
    for _, name in ipairs (names) do
        out:write (string.format ("%s\t%s\t%.6f\n", p.track, name, list[name]:get_value ()))
    end
    out:write (string.format ("%s\tlevel\t%.3f\n", p.track, level (t)))
end
out:close ()

-- Saved again after the reopen: the plug-ins' own state then shows whether they hold what was saved.
assert (s:save_state ("", false, false, false, false, false) == 0, "not saved")
close_session ()
