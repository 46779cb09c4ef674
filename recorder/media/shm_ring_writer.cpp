// Frame rings of the encoder: created at start-up.
// Stand-in until the rings land.
#include "recorder/media/shm_ring_writer.h"

int Enc_Create_RecordShm() { return 1; }  // stand-in until the rings land
int Enc_Create_NetShm() { return 1; }     // stand-in until the rings land
int Enc_Create_AudioShm() { return 1; }   // stand-in until the rings land
