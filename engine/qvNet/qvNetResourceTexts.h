/*
 * Turns each message descriptor into a compile-time constant holding the text, a 16-bit checksum
 * of it and a bank name, then gathers pointers to these constants in one table. The checksum is
 * computed from the descriptor's characters, so two programs agree on it only while their
 * descriptors match exactly. The macro that builds the constants is undefined again before the
 * table.
 */
#pragma once
// The file service's messages: open, fetch and send a file by chunks (rename and exists are only
// registered). The local server reads the same texts.

#include "qvNet/qvNetTexts.h"

#define QVNET_RESOURCE_TEXT(symbol, descriptor, bankName) \
    inline constexpr qvNetText symbol{descriptor, qvStoreCRC16Text(descriptor), bankName}

// Adjacent literals join with nothing between them, so the space that closes the first piece is
// part of the hashed text: without it "byte bupdload_wanted" would become "bytebupdload_wanted"
// and the checksum would be taken over a different text. Odd spellings are hashed as they stand.
QVNET_RESOURCE_TEXT(kResourceROpenFile,
                    "qvnetresourceorb::r_open_file(byte facility,uint user_id,string filename,byte "
                    "bupdload_wanted,qv32 uploadtotalsize)",
                    "CRC_R_ORB_OPENFILE");
QVNET_RESOURCE_TEXT(kResourceAOpenFile,
                    "qvnetresourceorb::a_open_file(byte errcode,uint fileid,uint totalsize,uint maxretry,uint timeout)",
                    "CRC_A_ORB_OPENFILE");
QVNET_RESOURCE_TEXT(kResourceRGetFile, "qvnetresourceorb::r_getfile(uint fileid,uint offset)", "CRC_R_ORB_GETFILE");
QVNET_RESOURCE_TEXT(kResourceAGetFile,
                    "qvnetresourceorb::a_getfile(byte errcode,uint fileid,uint offset,ushort nexttimewait,buffer "
                    "datas=NULL)",
                    "CRC_A_ORB_GETFILE");
QVNET_RESOURCE_TEXT(kResourceRPutFile, "qvnetresourceorb::r_putfile(uint fileid,uint offset,buffer datas)",
                    "CRC_R_ORB_PUTFILE");
QVNET_RESOURCE_TEXT(kResourceAPutFile, "qvnetresourceorb::a_putfile(byte errcode,uint fileid,uint offset)",
                    "CRC_A_ORB_PUTFILE");
QVNET_RESOURCE_TEXT(kResourceRRenameFile,
                    "qvnetresourceorb::r_renamefile(byte facility,uint user_id,string filename_currrent_name,string "
                    "filename_new_name)",
                    "CRC_R_ORB_RENAMEFILE");
QVNET_RESOURCE_TEXT(kResourceARenameFile, "qvnetresourceorb::a_renamefile(byte errcode)", "CRC_A_ORB_RENAMEFILE");
QVNET_RESOURCE_TEXT(kResourceRFileExists, "qvnetresourceorb::r_fileexists(byte facility,uint user_id,string filename)",
                    "CRC_R_ORB_FILEEXISTS");
QVNET_RESOURCE_TEXT(kResourceAFileExists, "qvnetresourceorb::a_fileexists(byte errcode)", "CRC_A_ORB_FILEEXISTS");

#undef QVNET_RESOURCE_TEXT

// A message added above has to be listed here as well; the compiler does not notice one left out.
inline constexpr const qvNetText* kResourceTexts[] = {
    &kResourceROpenFile,   &kResourceAOpenFile,   &kResourceRGetFile,    &kResourceAGetFile,   &kResourceRPutFile,
    &kResourceAPutFile,    &kResourceRRenameFile, &kResourceARenameFile, &kResourceRFileExists, &kResourceAFileExists,
};
