/*
 * Defines one decoder record with static storage, zero apart from its declared defaults.
 */
#include "decoder_state.h"

DecoderState State;
