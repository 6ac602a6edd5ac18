#pragma once
// How many processors this process may run on: the affinity it was given (taskset, a
// container's share), not every processor of the machine. At least 1.
int UsableCores();
