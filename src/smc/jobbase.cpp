/*
 * Sets up a job's identity and its own default statistics collector.
 */
#include "smc/jobbase.h"

JobBase::JobBase(int32_t line, int32_t number, PropertyType type)
    : line(line), number(number), type(type), statistics(new DefaultStatisticsCollector()) {}

JobBase::~JobBase() = default;
