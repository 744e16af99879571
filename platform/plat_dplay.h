// The DirectPlay-like play service: a lobby object that builds and walks
// compound addresses, and play objects that connect through a service
// provider, enumerate, host and join client/server sessions, create players
// and carry their messages, with system messages (sender 0) for players
// created and destroyed and for a lost session.
//
// Only the TCP/IP service provider works (IPv4, over the session engine);
// IPX, modem and serial link are known by their GUIDs and fail to connect
// with DPERR_UNAVAILABLE. In a client/server session the host process
// receives the system messages about clients; a client hears only of the
// server player's destruction and of the session being lost. A message
// longer than the buffer offered to Receive is reported with its size and
// dropped, so that it cannot stall the queue.
//
// The routines come in one table so that a scripted service can stand in
// for the platform's (tests of the driver).
#pragma once

#include <cstdint>

using HRESULT = int32_t;
using DPID = uint32_t;

struct DPGUID {
    uint8_t b[16];
};

enum : HRESULT {
    DP_OK = 0,
    DPERR_GENERIC = -0x7701,
    DPERR_INVALIDPARAMS = -0x7702,
    DPERR_UNAVAILABLE = -0x7703,
    DPERR_BUFFERTOOSMALL = -0x7704,
    DPERR_BUSY = -0x7705,
    DPERR_CONNECTING = -0x7706,
    DPERR_INVALIDPASSWORD = -0x7707,
    DPERR_NONEWPLAYERS = -0x7708,
    DPERR_ACCESSDENIED = -0x7709,
    DPERR_INVALIDPLAYER = -0x770a,
    DPERR_NOSESSIONS = -0x770b,
    DPERR_ALREADYINITIALIZED = -0x770c,
    DPERR_UNINITIALIZED = -0x770d,
    DPERR_SENDTOOBIG = -0x770e,
    DPERR_NOMESSAGES = -0x770f,
    DPERR_NOCONNECTION = -0x7710,
    DPERR_CANTCREATEPLAYER = -0x7711,
    DPERR_TIMEOUT = -0x7712,
};

enum : uint32_t {
    DPID_SYSMSG = 0,
    DPID_ALLPLAYERS = 0,

    DPENUMSESSIONS_AVAILABLE = 0x01,
    DPENUMSESSIONS_ASYNC = 0x10,
    DPENUMSESSIONS_STOPASYNC = 0x20,
    DPENUMSESSIONS_PASSWORDREQUIRED = 0x40,
    DPENUMSESSIONS_RETURNSTATUS = 0x80,
    DPESC_TIMEDOUT = 0x01,

    DPOPEN_JOIN = 0x01,
    DPOPEN_CREATE = 0x02,
    DPOPEN_RETURNSTATUS = 0x80,

    DPSESSION_KEEPALIVE = 0x40,
    DPSESSION_NODATAMESSAGES = 0x80,
    DPSESSION_PASSWORDREQUIRED = 0x400,
    DPSESSION_CLIENTSERVER = 0x1000,

    DPPLAYER_SERVERPLAYER = 0x100,
    DPPLAYER_LOCAL = 0x08,

    DPSEND_GUARANTEED = 0x01,
    DPRECEIVE_TOPLAYER = 0x02,

    DPSYS_CREATEPLAYERORGROUP = 0x0003,
    DPSYS_DESTROYPLAYERORGROUP = 0x0005,
    DPSYS_SESSIONLOST = 0x0031,
    DPPLAYERTYPE_PLAYER = 1,
};

// Service providers and address element types.
extern const DPGUID DPSPGUID_TCPIP;
extern const DPGUID DPSPGUID_IPX;
extern const DPGUID DPSPGUID_MODEM;
extern const DPGUID DPSPGUID_SERIAL;
extern const DPGUID DPAID_ServiceProvider;
extern const DPGUID DPAID_INet;
extern const DPGUID DPAID_Modem;
extern const DPGUID DPAID_Phone;
extern const DPGUID DPAID_ComPort;

// Record sizes as the dwSize words carry them.
constexpr uint32_t DPSESSIONDESC2_SIZE = 80;
constexpr uint32_t DPNAME_SIZE = 16;

struct DPSESSIONDESC2 {
    uint32_t dwSize;
    uint32_t dwFlags;
    DPGUID guidInstance;
    DPGUID guidApplication;
    uint32_t dwMaxPlayers;
    uint32_t dwCurrentPlayers;
    const char* lpszSessionNameA;
    const char* lpszPasswordA;
    uint32_t dwReserved1;
    uint32_t dwReserved2;
    uint32_t dwUser1;
    uint32_t dwUser2;
    uint32_t dwUser3;
    uint32_t dwUser4;
};

struct DPNAME {
    uint32_t dwSize;
    uint32_t dwFlags;
    const char* lpszShortNameA;
    const char* lpszLongNameA;
};

struct DPCOMPORTADDRESS {
    uint32_t dwComPort;
    uint32_t dwBaudRate;
    uint32_t dwStopBits;
    uint32_t dwParity;
    uint32_t dwFlowControl;
};
static_assert(sizeof(DPCOMPORTADDRESS) == 20);

struct DPCOMPOUNDADDRESSELEMENT {
    DPGUID guidDataType;
    uint32_t dwDataSize;
    const void* lpData;
};

// System messages, written into the receive buffer; data and names that
// they point to follow them in the same buffer.
struct DPMSG_GENERIC {
    uint32_t dwType;
};
struct DPMSG_CREATEPLAYERORGROUP {
    uint32_t dwType;
    uint32_t dwPlayerType;
    DPID dpId;
    uint32_t dwCurrentPlayers;
    const void* lpData;
    uint32_t dwDataSize;
    DPNAME dpnName;
};
struct DPMSG_DESTROYPLAYERORGROUP {
    uint32_t dwType;
    uint32_t dwPlayerType;
    DPID dpId;
};
struct DPMSG_SESSIONLOST {
    uint32_t dwType;
};

struct DPlayLobby;
struct DPlay;

// Return nonzero to go on.
using DPEnumSessionsCallback = int (*)(const DPSESSIONDESC2* desc, uint32_t* timeout, uint32_t flags, void* context);
using DPEnumAddressCallback = int (*)(const DPGUID* type, uint32_t size, const void* data, void* context);

struct DPlayApi {
    HRESULT (*CoInitialize)();
    HRESULT (*LobbyCreate)(DPlayLobby** out);
    HRESULT (*LobbyQueryLobby2)(DPlayLobby* lobby, DPlayLobby** out);
    void (*LobbyRelease)(DPlayLobby* lobby);
    HRESULT (*CreateCompoundAddress)(DPlayLobby* lobby, const DPCOMPOUNDADDRESSELEMENT* elements, uint32_t count,
                                     void* buffer, uint32_t* size);
    HRESULT (*EnumAddress)(DPlayLobby* lobby, DPEnumAddressCallback callback, const void* address, uint32_t size,
                           void* context);
    // A play object with the newest interface (the driver's own).
    HRESULT (*CoCreatePlay)(DPlay** out);
    // A play object bound to a service provider, with the first interface.
    HRESULT (*DirectPlayCreate)(const DPGUID* provider, DPlay** out);
    HRESULT (*QueryPlay3)(DPlay* play, DPlay** out);
    void (*Release)(DPlay* play);
    HRESULT (*InitializeConnection)(DPlay* play, const void* address, uint32_t flags);
    HRESULT (*EnumSessions)(DPlay* play, DPSESSIONDESC2* desc, uint32_t timeout, DPEnumSessionsCallback callback,
                            void* context, uint32_t flags);
    HRESULT (*Open)(DPlay* play, DPSESSIONDESC2* desc, uint32_t flags);
    HRESULT (*Close)(DPlay* play);
    HRESULT (*CreatePlayer)(DPlay* play, DPID* id, DPNAME* name, void* event, const void* data, uint32_t size,
                            uint32_t flags);
    HRESULT (*DestroyPlayer)(DPlay* play, DPID id);
    HRESULT (*GetMessageCount)(DPlay* play, DPID id, uint32_t* count);
    HRESULT (*Receive)(DPlay* play, DPID* from, DPID* to, uint32_t flags, void* buffer, uint32_t* size);
    HRESULT (*Send)(DPlay* play, DPID from, DPID to, uint32_t flags, const void* data, uint32_t size);
    HRESULT (*GetPlayerName)(DPlay* play, DPID id, void* buffer, uint32_t* size);
    HRESULT (*SetPlayerName)(DPlay* play, DPID id, DPNAME* name, uint32_t flags);
    HRESULT (*GetPlayerAddress)(DPlay* play, DPID id, void* buffer, uint32_t* size);
    HRESULT (*GetPlayerFlags)(DPlay* play, DPID id, uint32_t* flags);
    // The millisecond clock the driver's waits count on.
    uint32_t (*TimeGetTime)();
};

extern const DPlayApi plat_DPlay;

// The port a TCP/IP session uses when its address names none.
constexpr uint16_t PLAT_DPLAY_PORT = 28160;
