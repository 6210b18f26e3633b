#!/usr/bin/perl
# A flood of silent peers on wrsh's instance sockets: every 20 ms a new peer connects to each
# socket in DIR and says nothing for 3 seconds. One process holds them all, so that the flood
# itself costs the machine little. Runs until it is ended.
#
#   tests/tools/silent_peers.pl DIR     (DIR: $XDG_RUNTIME_DIR/wrsh)
use strict;
use warnings;
use IO::Socket::UNIX;
use Time::HiRes qw(sleep time);

my $dir = shift or die "usage: $0 DIR\n";
my @held;
while (1) {
    for my $socket (glob "$dir/*.sock") {
        my $peer = IO::Socket::UNIX->new(Peer => $socket, Type => SOCK_STREAM, Blocking => 0);
        push @held, [time, $peer] if $peer;
    }
    @held = grep { time - $_->[0] < 3 } @held;
    sleep 0.02;
}
