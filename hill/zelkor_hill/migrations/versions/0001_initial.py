"""The hill's tables: accounts and tokens, hills, warriors, challenges, the history and the pair results

Revision ID: 0001
Revises: 
"""
from alembic import op
import sqlalchemy as sa


revision = '0001'
down_revision = None
branch_labels = None
depends_on = None


def upgrade():

    op.create_table('accounts',
    sa.Column('id', sa.Integer(), nullable=False),
    sa.Column('name', sa.String(length=64), nullable=False),
    sa.Column('password_hash', sa.String(length=256), nullable=False),
    sa.Column('role', sa.String(length=16), nullable=False),
    sa.Column('blocked', sa.Boolean(), nullable=False),
    sa.Column('created_at', sa.Float(), nullable=False),
    sa.PrimaryKeyConstraint('id'),
    sa.UniqueConstraint('name')
    )
    op.create_table('hills',
    sa.Column('id', sa.Integer(), nullable=False),
    sa.Column('key', sa.String(length=32), nullable=False),
    sa.Column('preset', sa.String(length=32), nullable=False),
    sa.Column('options', sa.Text(), nullable=False),
    sa.Column('size', sa.Integer(), nullable=False),
    sa.Column('rounds', sa.Integer(), nullable=False),
    sa.Column('kind', sa.String(length=16), nullable=False),
    sa.Column('seed', sa.BigInteger(), nullable=False),
    sa.Column('pspace', sa.Boolean(), nullable=False),
    sa.Column('max_source', sa.Integer(), nullable=False),
    sa.Column('sources', sa.String(length=16), nullable=False),
    sa.Column('created_at', sa.Float(), nullable=False),
    sa.Column('removed_at', sa.Float(), nullable=True),
    sa.Column('epoch', sa.Integer(), nullable=False),
    sa.Column('version', sa.Integer(), nullable=False),
    sa.Column('next_number', sa.Integer(), nullable=False),
    sa.Column('challenges', sa.Integer(), nullable=False),
    sa.Column('next_seq', sa.Integer(), nullable=False),
    sa.PrimaryKeyConstraint('id'),
    sa.UniqueConstraint('key')
    )
    op.create_table('meta',
    sa.Column('key', sa.String(length=64), nullable=False),
    sa.Column('value', sa.Text(), nullable=False),
    sa.PrimaryKeyConstraint('key')
    )
    op.create_table('events',
    sa.Column('id', sa.Integer(), nullable=False),
    sa.Column('hill_id', sa.Integer(), nullable=False),
    sa.Column('seq', sa.Integer(), nullable=False),
    sa.Column('kind', sa.String(length=16), nullable=False),
    sa.Column('challenge_id', sa.Integer(), nullable=True),
    sa.Column('number', sa.Integer(), nullable=True),
    sa.Column('warrior_id', sa.Integer(), nullable=True),
    sa.Column('account_id', sa.Integer(), nullable=True),
    sa.Column('detail', sa.Text(), nullable=False),
    sa.Column('standings', sa.Text(), nullable=False),
    sa.Column('created_at', sa.Float(), nullable=False),
    sa.ForeignKeyConstraint(['hill_id'], ['hills.id'], ),
    sa.PrimaryKeyConstraint('id'),
    sa.UniqueConstraint('hill_id', 'seq', name='uq_events_hill_seq')
    )
    with op.batch_alter_table('events', schema=None) as batch_op:
        batch_op.create_index('ix_events_hill_number', ['hill_id', 'number'], unique=False)

    op.create_table('pair_results',
    sa.Column('id', sa.Integer(), nullable=False),
    sa.Column('hill_id', sa.Integer(), nullable=False),
    sa.Column('settings_key', sa.String(length=64), nullable=False),
    sa.Column('engine', sa.String(length=32), nullable=False),
    sa.Column('first_hash', sa.String(length=16), nullable=False),
    sa.Column('second_hash', sa.String(length=16), nullable=False),
    sa.Column('rounds', sa.Integer(), nullable=False),
    sa.Column('first_wins', sa.Integer(), nullable=False),
    sa.Column('second_wins', sa.Integer(), nullable=False),
    sa.Column('ties', sa.Integer(), nullable=False),
    sa.Column('seed', sa.BigInteger(), nullable=False),
    sa.Column('created_at', sa.Float(), nullable=False),
    sa.ForeignKeyConstraint(['hill_id'], ['hills.id'], ),
    sa.PrimaryKeyConstraint('id'),
    sa.UniqueConstraint('hill_id', 'settings_key', 'engine', 'first_hash', 'second_hash', name='uq_pair_results')
    )
    op.create_table('tokens',
    sa.Column('id', sa.Integer(), nullable=False),
    sa.Column('account_id', sa.Integer(), nullable=False),
    sa.Column('token_hash', sa.String(length=64), nullable=False),
    sa.Column('label', sa.String(length=128), nullable=False),
    sa.Column('kind', sa.String(length=16), nullable=False),
    sa.Column('created_at', sa.Float(), nullable=False),
    sa.Column('expires_at', sa.Float(), nullable=True),
    sa.Column('revoked_at', sa.Float(), nullable=True),
    sa.ForeignKeyConstraint(['account_id'], ['accounts.id'], ),
    sa.PrimaryKeyConstraint('id'),
    sa.UniqueConstraint('token_hash')
    )
    with op.batch_alter_table('tokens', schema=None) as batch_op:
        batch_op.create_index(batch_op.f('ix_tokens_account_id'), ['account_id'], unique=False)

    op.create_table('warriors',
    sa.Column('id', sa.Integer(), nullable=False),
    sa.Column('hill_id', sa.Integer(), nullable=False),
    sa.Column('account_id', sa.Integer(), nullable=False),
    sa.Column('source', sa.LargeBinary(), nullable=False),
    sa.Column('source_hash', sa.String(length=16), nullable=False),
    sa.Column('name', sa.Text(), nullable=False),
    sa.Column('author', sa.Text(), nullable=False),
    sa.Column('named', sa.Boolean(), nullable=False),
    sa.Column('on_hill', sa.Boolean(), nullable=False),
    sa.Column('entered', sa.Integer(), nullable=True),
    sa.Column('left', sa.Integer(), nullable=True),
    sa.Column('left_as', sa.String(length=16), nullable=True),
    sa.Column('entered_event_id', sa.Integer(), nullable=True),
    sa.Column('left_event_id', sa.Integer(), nullable=True),
    sa.Column('age', sa.Integer(), nullable=False),
    sa.Column('points', sa.BigInteger(), nullable=False),
    sa.Column('wins', sa.BigInteger(), nullable=False),
    sa.Column('losses', sa.BigInteger(), nullable=False),
    sa.Column('ties', sa.BigInteger(), nullable=False),
    sa.Column('opponents', sa.Integer(), nullable=False),
    sa.Column('created_at', sa.Float(), nullable=False),
    sa.ForeignKeyConstraint(['account_id'], ['accounts.id'], ),
    sa.ForeignKeyConstraint(['hill_id'], ['hills.id'], ),
    sa.PrimaryKeyConstraint('id')
    )
    with op.batch_alter_table('warriors', schema=None) as batch_op:
        batch_op.create_index(batch_op.f('ix_warriors_account_id'), ['account_id'], unique=False)
        batch_op.create_index('ix_warriors_hill_hash', ['hill_id', 'source_hash'], unique=False)
        batch_op.create_index(batch_op.f('ix_warriors_hill_id'), ['hill_id'], unique=False)
        batch_op.create_index('ix_warriors_hill_on', ['hill_id', 'on_hill'], unique=False)

    op.create_table('challenges',
    sa.Column('id', sa.Integer(), nullable=False),
    sa.Column('hill_id', sa.Integer(), nullable=False),
    sa.Column('number', sa.Integer(), nullable=False),
    sa.Column('warrior_id', sa.Integer(), nullable=False),
    sa.Column('account_id', sa.Integer(), nullable=False),
    sa.Column('state', sa.String(length=16), nullable=False),
    sa.Column('epoch', sa.Integer(), nullable=False),
    sa.Column('address', sa.String(length=64), nullable=True),
    sa.Column('warnings', sa.Text(), nullable=False),
    sa.Column('submitted_at', sa.Float(), nullable=False),
    sa.Column('started_at', sa.Float(), nullable=True),
    sa.Column('finished_at', sa.Float(), nullable=True),
    sa.Column('lease_owner', sa.String(length=128), nullable=True),
    sa.Column('lease_expires', sa.Float(), nullable=True),
    sa.Column('attempts', sa.Integer(), nullable=False),
    sa.Column('pushed_off_id', sa.Integer(), nullable=True),
    sa.Column('replaced_id', sa.Integer(), nullable=True),
    sa.Column('event_id', sa.Integer(), nullable=True),
    sa.Column('refused_why', sa.Text(), nullable=True),
    sa.ForeignKeyConstraint(['account_id'], ['accounts.id'], ),
    sa.ForeignKeyConstraint(['hill_id'], ['hills.id'], ),
    sa.ForeignKeyConstraint(['warrior_id'], ['warriors.id'], ),
    sa.PrimaryKeyConstraint('id'),
    sa.UniqueConstraint('hill_id', 'number', name='uq_challenges_hill_number')
    )
    with op.batch_alter_table('challenges', schema=None) as batch_op:
        batch_op.create_index(batch_op.f('ix_challenges_account_id'), ['account_id'], unique=False)
        batch_op.create_index('ix_challenges_address', ['address', 'submitted_at'], unique=False)
        batch_op.create_index('ix_challenges_state', ['state', 'hill_id', 'number'], unique=False)

    op.create_table('matches',
    sa.Column('id', sa.Integer(), nullable=False),
    sa.Column('event_id', sa.Integer(), nullable=False),
    sa.Column('warrior_id', sa.Integer(), nullable=False),
    sa.Column('opponent_id', sa.Integer(), nullable=False),
    sa.Column('wins', sa.Integer(), nullable=False),
    sa.Column('losses', sa.Integer(), nullable=False),
    sa.Column('ties', sa.Integer(), nullable=False),
    sa.Column('seed', sa.BigInteger(), nullable=False),
    sa.Column('reused', sa.Boolean(), nullable=False),
    sa.Column('first', sa.Boolean(), nullable=False),
    sa.ForeignKeyConstraint(['event_id'], ['events.id'], ),
    sa.PrimaryKeyConstraint('id')
    )
    with op.batch_alter_table('matches', schema=None) as batch_op:
        batch_op.create_index(batch_op.f('ix_matches_event_id'), ['event_id'], unique=False)
        batch_op.create_index(batch_op.f('ix_matches_opponent_id'), ['opponent_id'], unique=False)
        batch_op.create_index(batch_op.f('ix_matches_warrior_id'), ['warrior_id'], unique=False)




def downgrade():

    with op.batch_alter_table('matches', schema=None) as batch_op:
        batch_op.drop_index(batch_op.f('ix_matches_warrior_id'))
        batch_op.drop_index(batch_op.f('ix_matches_opponent_id'))
        batch_op.drop_index(batch_op.f('ix_matches_event_id'))

    op.drop_table('matches')
    with op.batch_alter_table('challenges', schema=None) as batch_op:
        batch_op.drop_index('ix_challenges_state')
        batch_op.drop_index('ix_challenges_address')
        batch_op.drop_index(batch_op.f('ix_challenges_account_id'))

    op.drop_table('challenges')
    with op.batch_alter_table('warriors', schema=None) as batch_op:
        batch_op.drop_index('ix_warriors_hill_on')
        batch_op.drop_index(batch_op.f('ix_warriors_hill_id'))
        batch_op.drop_index('ix_warriors_hill_hash')
        batch_op.drop_index(batch_op.f('ix_warriors_account_id'))

    op.drop_table('warriors')
    with op.batch_alter_table('tokens', schema=None) as batch_op:
        batch_op.drop_index(batch_op.f('ix_tokens_account_id'))

    op.drop_table('tokens')
    op.drop_table('pair_results')
    with op.batch_alter_table('events', schema=None) as batch_op:
        batch_op.drop_index('ix_events_hill_number')

    op.drop_table('events')
    op.drop_table('meta')
    op.drop_table('hills')
    op.drop_table('accounts')

