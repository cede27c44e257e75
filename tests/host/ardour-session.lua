-- Drives a headless Ardour session with Vessas on a stereo track; run by tests/host/ardour-session.
--
--   ardour7-lua ardour-session.lua create FORMAT FOLDER NAME [PRESET]
--     makes the session, records a second of the dummy backend's sine on a stereo track, moves it
--     half a minute in, leaves room after it for the reverb's tail, adds Vessas (FORMAT vst3 or lv2) after the track's
--     input, loads the preset labelled PRESET when one is named, saves and closes
--   ardour7-lua ardour-session.lua reopen FORMAT FOLDER NAME SET_DRY_WET EXPECTED_DRY_WET
--     opens the session, finds Vessas on the track, checks its Dry/Wet against EXPECTED_DRY_WET
--     and then sets it to SET_DRY_WET (each a normalised value, or "" to skip), saves and closes.
--     Lua reaches VST3 parameters and LV2 ports, not LV2 parameter properties: VST3 only.
--
-- Any failure is an error: luasession prints it and exits with status 1.

local mode, format, folder, name = arg[1], arg[2], arg[3], arg[4]
assert(mode == "create" or mode == "reopen", "usage: create|reopen FORMAT FOLDER NAME ...")

local types = { vst3 = ARDOUR.PluginType.VST3, lv2 = ARDOUR.PluginType.LV2 }
local pluginType = assert(types[format], "the format is vst3 or lv2, not " .. tostring(format))
local trackName = "Voice"
local sampleRate = 48000
local leadInSeconds = 30

local function fail(message)
	error(message, 0)
end

local function sleep(seconds)
	ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
end

-- Polls until the engine has done something; a headless session has no event loop to wait on.
local function waitFor(what, seconds, done)
	for _ = 1, math.floor(seconds * 20) do
		if done() then
			return
		end
		sleep(0.05)
	end
	fail("timed out waiting for " .. what)
end

local function vessasInsert(track)
	local found = nil
	for i = 0, 15 do
		local processor = track:nth_plugin(i)
		if processor:isnil() then
			break
		end
		local plugin = processor:to_insert():plugin(0)
		if plugin:name():find("Vessas", 1, true) and processor:to_insert():type() == pluginType then
			if found then
				fail("the track holds two Vessas inserts")
			end
			found = processor
		end
	end
	return found
end

local function parameterIndex(plugin, label)
	for i = 0, plugin:parameter_count() - 1 do
		local pid = plugin:nth_parameter(i, false)
		if plugin:parameter_is_input(pid) and plugin:parameter_label(pid) == label then
			return i
		end
	end
	return nil
end

-- Dry/Wet as Lua sees it, or nil where Lua cannot reach it (the LV2's parameter properties).
local function dryWet(processor)
	local index = parameterIndex(processor:to_insert():plugin(0), "Dry/Wet")
	return index and ARDOUR.LuaAPI.get_processor_param(processor, index, true)
end

local function describe(value)
	return value and string.format("%.3f", value) or "out of Lua's reach"
end

local function save()
	-- save_state (snapshot name, pending, switch to snapshot, template only, for archive, only used
	-- sources): "" is the session's own file.
	if Session:save_state("", false, false, false, false, false) ~= 0 then
		fail("the session could not be saved")
	end
end

if mode == "create" then
	local presetLabel = arg[5] or ""
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	if backend:isnil() then
		fail("Ardour's dummy audio backend is missing")
	end
	-- The dummy backend's inputs play a sine: that is the track's recording.
	backend:set_device_name("Sine Wave")

	if not create_session(folder, name, sampleRate) then
		fail("could not create the session in " .. folder)
	end

	local tracks = Session:new_audio_track(2, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	if tracks:size() ~= 1 then
		fail("could not add a stereo track")
	end
	local track = tracks:front()

	track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record(false)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	waitFor("the transport to roll", 10, function() return Session:transport_rolling() end)
	sleep(1.0)
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	waitFor("the recording to end in a region", 10,
		function() return not Session:transport_rolling() and track:playlist():region_list():size() == 1 end)
	track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

	-- The plug-in loads its IR in the background once the session opens, and an export starts at
	-- once and runs faster than real time: the recording moves half a minute into the session,
	-- so the IR is in place when the export reaches it. The export renders the session's range:
	-- it ends later than the hall's tail.
	local recording = nil
	for region in track:playlist():region_list():iter() do
		recording = region
	end
	recording:set_position(Temporal.timepos_t(leadInSeconds * sampleRate))
	local range = Session:locations():session_range_location()
	if range == nil then
		fail("the recording made no session range")
	end
	local finish = (leadInSeconds + 4) * sampleRate + recording:length():samples()
	range:set_end(Temporal.timepos_t(finish), false)
	range:set_start(Temporal.timepos_t(0), false)

	local processor = ARDOUR.LuaAPI.new_plugin(Session, "Vessas", pluginType, "")
	if processor:isnil() then
		fail("Ardour does not know the Vessas " .. format .. " (not scanned, or not on its search path)")
	end
	if track:add_processor_by_index(processor, 0, nil, true) ~= 0 then
		fail("could not add Vessas to the track")
	end

	if presetLabel ~= "" then
		local plugin = processor:to_insert():plugin(0)
		local preset = plugin:preset_by_label(presetLabel)
		if preset == nil or not preset.valid then
			fail("Ardour finds no " .. format .. " preset labelled '" .. presetLabel .. "'")
		end
		if not plugin:load_preset(preset) then
			fail("Ardour could not load the preset '" .. presetLabel .. "'")
		end
	end

	-- The plug-in loads a preset's IR in the background; let it finish as a user would.
	sleep(1.0)
	print(string.format("created: %s with Vessas (%s), Dry/Wet %s", name, format, describe(dryWet(processor))))
	save()
	close_session()
else
	local setDryWet, expectedDryWet = tonumber(arg[5] or ""), tonumber(arg[6] or "")
	if not load_session(folder, name) then
		fail("could not open the session " .. folder .. "/" .. name)
	end
	local track = Session:route_by_name(trackName)
	if track:isnil() then
		fail("the reopened session has no track '" .. trackName .. "'")
	end
	local processor = vessasInsert(track)
	if processor == nil then
		fail("the reopened session's track has no Vessas (" .. format .. ")")
	end
	local value = dryWet(processor)
	print(string.format("reopened: %s with Vessas (%s), Dry/Wet %s", name, format, describe(value)))
	if expectedDryWet and (value == nil or math.abs(value - expectedDryWet) > 0.001) then
		fail(string.format("Dry/Wet came back as %s, not %.3f", describe(value), expectedDryWet))
	end
	if setDryWet then
		local index = parameterIndex(processor:to_insert():plugin(0), "Dry/Wet")
		if index == nil or not ARDOUR.LuaAPI.set_processor_param(processor, index, setDryWet) then
			fail("could not set Dry/Wet")
		end
		print(string.format("set: Dry/Wet %s", describe(dryWet(processor))))
	end
	sleep(1.0)
	save()
	close_session()
end
