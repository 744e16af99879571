// A fixture for the flight model and the player controls: the player's
// aircraft in a pool of its own over flat land with a friendly landing base
// at the origin, the client's message queue, and a tick that runs the
// client's order: the control routine on the last sample, a new sample,
// the aircraft's two think routines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/input/joy.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "tests/support/files.h"

namespace flight_test {

constexpr int32_t kUnit = 0x10000;

// One queued client message: its type and the two words after the header.
struct SentMessage {
    uint16_t type;
    uint16_t a, b;
};

struct FlightFixture : testing::Test {
    void* anchor = nullptr;
    DcbPoolSet set{};
    DcbPlayer* a = nullptr;
    DCB base{};  // the landing base

    void SetUp() override {
        test_InitArenas(4 << 20);
        anchor = mem_Alloc(0, 4, 0, "flight test");
        settings_SetDefaults();
        Settings.joystick = Settings.throttle_axis = Settings.rudder_axis = 0;
        Settings.rudder_steering = Settings.ground_effect = Settings.no_roll_coupling = 0;
        Settings.auto_lock = Settings.realistic_gear = 0;
        Settings.music_on = 0;
        key_Init();
        Joystick = JoystickState{};
        Joystick.no_joystick = 1;
        Terrain = TerrainRecord{};
        GameMode = GameModeFlags{};
        GameMode.single_player = 1;
        GameMode.local_client = 1;
        Game.mission_end = MISSION_RUNNING;
        Game.outcome = OUTCOME_OPEN;
        Game.gload_effects = 1;
        Game.look_button = 2;
        Game.text_table = nullptr;
        MissionStats = MissionStatsRecord{};
        FlightDisplay = FlightDisplayRecord{};
        FlightDisplay.view_keys_enabled = 1;
        FlightModel = FlightModelState{};
        PlayerSystems = PlayerSystemsState{};
        RadarContacts = RadarContactList{};
        PlayerCalls = PlayerSystemCallsDefault;
        Camera.cockpit = 0;

        Client.event_pool = DllList{};
        Client.send_queue = nullptr;
        ASSERT_EQ(DllList_Create(sizeof(ClientEvent), CLIENT_EVENT_POOL, &Client.event_pool), 1);
        Client.tick = 100;
        Client.frame = 1000;

        set = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbPlayer), 2, &set.pools[0], &set), 1);
        a = Player_Aircraft(Dcb_Take(&set.pools[0]));
        ASSERT_NE(a, nullptr);
        Level.player = a;
        Render.view_object = a;
        base.side_flags = 8;
        base.position[2] = 200 * kUnit;
        Level.landing_bases[0] = &base;
        Level.landing_base_count = 1;
        Controls_Reset();
        Player_Reset(a);
        a->side_flags = 0xA;
    }

    void TearDown() override {
        Level.player = nullptr;
        Render.view_object = nullptr;
        Level.landing_base_count = 0;
        Level.landing_bases[0] = nullptr;
        Client.event_pool = DllList{};
        Client.send_queue = nullptr;
        Terrain = TerrainRecord{};
        FlightDisplay = FlightDisplayRecord{};
        mem_FreeFromAnchor(anchor);
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }

    // One client tick.
    void Tick() {
        Controls_ApplyToAircraft(a);
        Client.tick++;
        Controls_SampleDevices();
        Controls_ReadKeys();
        if (a->think) a->think(a);
        if (a->think2) a->think2(a);
        Client.frame++;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; i++) Tick();
    }

    // A key press as the window gives it: held while Shift or Ctrl are.
    static void Press(uint32_t vk, bool shift = false, bool ctrl = false) {
        Keyboard.key_down[VK_SHIFT] = shift;
        Keyboard.key_down[VK_CONTROL] = ctrl;
        key_OnKeyDown(vk, plat_KeyLParam(vk, false, false));
        key_OnKeyUp(vk, plat_KeyLParam(vk, true, false));
        Keyboard.key_down[VK_SHIFT] = Keyboard.key_down[VK_CONTROL] = 0;
    }
    // A key held (its table by the key's extended bit) or let go.
    static void Hold(uint32_t vk, bool down) {
        if (down) key_OnKeyDown(vk, plat_KeyLParam(vk, false, false));
        else key_OnKeyUp(vk, plat_KeyLParam(vk, true, false));
    }

    // The aircraft in level flight: height (units), speed (units per tick),
    // throttle, gear and flaps up, heading along +z.
    void Airborne(double height, double speed, uint8_t throttle = 80) {
        a->position[1] = (int32_t)(height * kUnit);
        a->velocity[0] = a->velocity[1] = 0;
        a->velocity[2] = (int32_t)(speed * kUnit);
        a->speed = a->velocity[2];
        a->on_ground = 0;
        a->state_flags = 1;
        a->gear = FLIGHT_GEAR_UP;
        a->flaps = 0;
        a->throttle = throttle;
        a->engine_speed = (uint16_t)(throttle * 256);
        a->fuel = FLIGHT_FULL_FUEL;
        a->pitch = a->roll = a->yaw = 0;
        a->pitch_accel = a->pitch_rate = a->roll_rate = a->yaw_rate = 0;
        FlightModel.lift = FLIGHT_GRAVITY;
        PlayerSystems.reloaded = 1;
        OwnAircraft.on_ground = 0;
    }

    double Height() const { return a->position[1] / (double)kUnit; }
    double Speed() const { return a->speed / (double)kUnit; }
    double Distance() const {
        return std::hypot(a->position[0] / (double)kUnit, a->position[2] / (double)kUnit);
    }

    // The messages queued since the last call, oldest first.
    static std::vector<SentMessage> Sent() {
        std::vector<SentMessage> out;
        for (DllElement* e = Client.send_queue ? &Client.send_queue->link : nullptr; e; e = e->next) {
            const ClientEvent* m = reinterpret_cast<const ClientEvent*>(e);
            out.insert(out.begin(), SentMessage{proto_U16(m->message, 0), proto_U16(m->message, 8),
                                                proto_U16(m->message, 10)});
        }
        while (Client.send_queue) {
            DllElement* head = &Client.send_queue->link;
            DllElement* first = head;
            DllList_Unlink(&head, first);
            Client.send_queue = reinterpret_cast<ClientEvent*>(head);
            DllList_Free(&Client.event_pool, first);
        }
        return out;
    }
    static std::vector<std::pair<uint16_t, uint16_t>> Triggers() {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (const SentMessage& m : Sent())
            if (m.type == MSG_TRIGGER) out.push_back({m.a, m.b});
        return out;
    }
};

}  // namespace flight_test
