#pragma once
// The network engine's own messages and class ids: each descriptor text with its 16-bit id (computed
// by the compiler) and the symbolic name under which its handler registers it in the id bank (empty
// where the id is not registered). A text is never parsed: every character counts for its id.

#include <cstdint>

#include "qvStore/qvStoreCRC.h"

struct qvNetText {
    const char* text;
    uint16_t id;
    const char* name;  // the bank's symbolic name, or ""
};

#define QVNET_TEXT(symbol, descriptor, bankName) \
    inline constexpr qvNetText symbol{descriptor, qvStoreCRC16Text(descriptor), bankName}

QVNET_TEXT(kTextRCallAction, "qvNetServiceHandlerAction::r_callaction(uint,uint,object)", "CRC_R_CALLACTION");
QVNET_TEXT(kTextRCallActionUnreliable, "qvNetServiceHandlerAction::r_callaction_unreliable(object)",
           "CRC_R_CALLACTION_UNRELIABLE");
QVNET_TEXT(kTextACallAction, "qvNetServiceHandlerAction::a_callaction(uint,object=NULL)", "CRC_A_CALLACTION");
QVNET_TEXT(kTextACallActionWithNetBufferId,
           "qvNetServiceHandlerAction::a_callaction_with_netbufferid(uint,uint,object=NULL)",
           "CRC_A_CALLACTION_WITH_NETBUFFERID");
QVNET_TEXT(kTextECallActionAck, "qvNetServiceHandlerAction::e_callaction_ack(uint)", "CRC_E_CALLACTION_ACK");
// Registered for the logs; nothing sends or handles it.
QVNET_TEXT(kTextECallActionQueued, "qvNetServiceHandlerAction::e_callaction_queued(uint,uint)",
           "CRC_E_CALLACTION_QUEUED");
QVNET_TEXT(kTextRGetNetBuffer, "qvNetServiceNetBuffer::r_get_qvnetbuffer(uint bufferid,uint offset)",
           "CRC_R_GET_QVNETBUFFER");
QVNET_TEXT(kTextAGetNetBuffer,
           "qvNetServiceNetBuffer::a_get_qvnetbuffer(uint bufferid,byte errcode,{uint offset,uint totalsize,ushort "
           "buffer_crc,buffer}=NULL)",
           "CRC_A_GET_QVNETBUFFER");
QVNET_TEXT(kTextEGetNetBufferAck, "qvNetServiceNetBuffer::e_get_qvnetbuffer_ack(uint bufferid)",
           "CRC_E_GET_QVNETBUFFER_ACK");
QVNET_TEXT(kTextRSendBlob,
           "qvNetServiceHandlerBlob::r_sendblob(ushort type, string name, int blobSize, int fragmentSize, int "
           "nbFragment, uint crc)",
           "");
QVNET_TEXT(kTextASendBlob, "qvNetServiceHandlerBlob::a_sendblob(uint blobId, byte errorcode)", "");
QVNET_TEXT(kTextRSendBlobFragment, "qvNetServiceHandlerBlob::r_sendblob_fragment(uint blobId, int fragmentNum, buffer)",
           "");
QVNET_TEXT(kTextASendBlobFragment, "qvNetServiceHandlerBlob::a_sendblob_fragment(uint blobId, int fragmentNum)", "");
QVNET_TEXT(kTextRSetDataset, "qvNetServiceHandlerDataset::r_set_dataset(uint,object,byte=0)", "");
QVNET_TEXT(kTextRSetDatasetAck, "qvNetServiceHandlerDataset::r_set_dataset(uint)", "");
QVNET_TEXT(kTextRGetDataset, "qvNetServiceHandlerDataset::r_get_dataset()", "");
QVNET_TEXT(kTextAGetDataset, "qvNetServiceHandlerDataset::a_get_dataset(object=0)", "");
QVNET_TEXT(kTextREcho, "qvNetServiceHandlerEcho::r_echo()", "");
QVNET_TEXT(kTextAEcho, "qvNetServiceHandlerEcho::a_echo()", "");

// Class ids and layouts.
QVNET_TEXT(kTextHandlerClass, "qvNetServiceHandler", "");
QVNET_TEXT(kTextActionClass, "qvNetServiceHandlerAction", "");
QVNET_TEXT(kTextDatasetClass, "qvNetServiceHandlerDataset", "");
QVNET_TEXT(kTextSessionClass, "qvNetServiceHandlerSession", "");
QVNET_TEXT(kTextClientLayout, "qvNetClient::qvNetClientV3()", "");
QVNET_TEXT(kTextClockLayout, "clock::clock()", "");
QVNET_TEXT(kTextSessionDesc,
           "qvNetSession(longlong,qvU32,qvU32,qvU32,string,string,qvU32,qvS32,qvU32,qvS32,qvS32,qvS32,qvS32,qvU32,"
           "object=null)",
           "");
QVNET_TEXT(kTextSessionFreeRideDesc,
           "qvNetSessionFreeRide(longlong,uint,uint,uint,string,string,byte,byte,byte,float,float,float,float,buffer)",
           "");
QVNET_TEXT(kTextSessionClientLayout, "qvNetSessionClient::qvNetSessionClientV3()", "");
QVNET_TEXT(kTextBlackListLayout, "qvnetgamemaster::blacklist([uint gameid,float timeout_relative],...)", "");

#undef QVNET_TEXT

// Every text above, for the logs and the tests.
inline constexpr const qvNetText* kNetEngineTexts[] = {
    &kTextRCallAction, &kTextRCallActionUnreliable, &kTextACallAction, &kTextACallActionWithNetBufferId,
    &kTextECallActionAck, &kTextECallActionQueued, &kTextRGetNetBuffer, &kTextAGetNetBuffer,
    &kTextEGetNetBufferAck, &kTextRSendBlob, &kTextASendBlob, &kTextRSendBlobFragment, &kTextASendBlobFragment,
    &kTextRSetDataset, &kTextRSetDatasetAck, &kTextRGetDataset, &kTextAGetDataset, &kTextREcho, &kTextAEcho,
    &kTextHandlerClass, &kTextActionClass, &kTextDatasetClass, &kTextSessionClass, &kTextClientLayout,
    &kTextClockLayout,
};

// Names each text's id in the id bank (texts without a name are skipped, as is an id that already
// holds the same name).
void qvNetRegisterTexts(const qvNetText* const* texts, int count);
