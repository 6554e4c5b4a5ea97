/*
 * Tallybrook: the C interface a cash-register program uses to have payment terminals carry out
 * payments and device services. Usable from C99 and C++. Include this header only; the files it
 * includes are its sections, one for each part of the interface.
 */
#ifndef TALLYBROOK_H
#define TALLYBROOK_H

#include "tallybrook/tallybrook_export.h"
#include "tallybrook/tallybrook_types.h"
#include "tallybrook/tallybrook_runtime.h"
#include "tallybrook/tallybrook_channel.h"
#include "tallybrook/tallybrook_services.h"
#include "tallybrook/tallybrook_results.h"
#include "tallybrook/tallybrook_store.h"
#include "tallybrook/tallybrook_link.h"
#include "tallybrook/tallybrook_codes.h"
#include "tallybrook/tallybrook_payment.h"
#include "tallybrook/tallybrook_financial.h"
#include "tallybrook/tallybrook_device.h"
#include "tallybrook/tallybrook_administration.h"
#include "tallybrook/tallybrook_pairing.h"
#include "tallybrook/tallybrook_settings.h"

#endif
