// Frame rings of the encoder (stand-in header until the rings land).
#pragma once
int Enc_Create_RecordShm();
int Enc_Create_NetShm();
int Enc_Create_AudioShm();
