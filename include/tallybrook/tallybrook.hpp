// Tallybrook's class interface (C++11 and later). Include this header only.
#ifndef TALLYBROOK_HPP
#define TALLYBROOK_HPP

#include "tallybrook/tallybrook.h"
#include "tallybrook/tallybrook_items.hpp"
#include "tallybrook/tallybrook_payment.hpp"
#include "tallybrook/tallybrook_financial.hpp"
#include "tallybrook/tallybrook_device.hpp"
#include "tallybrook/tallybrook_administration.hpp"
#include "tallybrook/tallybrook_settings.hpp"

#endif
